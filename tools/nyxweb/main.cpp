// nyxweb: a command-line host of the NyxWeb library.
#include <NyxWeb.h>

#include <cstdio>
#include <cstring>

namespace {

int Help()
{
    std::puts("usage: nyxweb <command> [options]\n"
              "\n"
              "commands:\n"
              "  help        show this text\n"
              "  --version   print the version");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0)
        return Help();
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("nyxweb %s\n", NYXWEB_VERSION);
        return NyxWeb::IsLibraryInitialized() ? 0 : 1;
    }
    std::fprintf(stderr, "nyxweb: unknown command '%s' (try 'nyxweb help')\n", argv[1]);
    return 2;
}
