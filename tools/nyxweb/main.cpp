// nyxweb: a command-line host of the NyxWeb library.
#include "CommandLine.h"
#include "Terminal.h"

#include <NyxWeb.h>

#include <cstdio>
#include <cstring>

namespace {

void Overview()
{
    std::printf("usage: nyxweb <command> [options]   (nyxweb <command> --help for one command)\n\ncommands:\n");
    for (const auto& command : NyxTool::Commands())
        std::printf("  %-14s %s\n", command.name, command.summary);
    std::printf("  %-14s %s\n  %-14s %s\n", "help", "show this text", "--version", "print the version");
}

const NyxTool::Command* Find(const char* name)
{
    for (const auto& command : NyxTool::Commands())
        if (std::strcmp(command.name, name) == 0)
            return &command;
    return nullptr;
}

int Run(const NyxTool::Command& command, int argc, char** argv)
{
    std::vector<std::string> words(argv + 2, argv + argc);
    for (const auto& word : words)
        if (word == "--help" || word == "-h") {
            std::printf("usage: %s\n", command.usage);
            return 0;
        }
    try {
        return command.run(NyxTool::Parse(command, words));
    } catch (const NyxTool::UsageError& e) {
        std::fprintf(stderr, "nyxweb: %s\n", e.text.c_str());
        return 2;
    } catch (const NyxTool::CommandError& e) {
        std::fprintf(stderr, "nyxweb: %s\n", e.text.c_str());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    NyxTool::PrepareProcess(argc, argv);
    if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
        Overview();
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("nyxweb %s\n", NYXWEB_VERSION);
        return 0;
    }
    if (!NyxWeb::IsLibraryInitialized()) {
        std::fprintf(stderr, "nyxweb: the library did not start\n");
        return 1;
    }
    if (const NyxTool::Command* command = Find(argv[1]))
        return Run(*command, argc, argv);
    std::fprintf(stderr, "nyxweb: unknown command '%s' (try 'nyxweb help')\n", argv[1]);
    return 2;
}
