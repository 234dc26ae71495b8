// A download to a file through the response stream: the body goes to disk piece by piece and is
// never held in memory whole.
//   download_to_file URL FILE
#include <NyxWeb.h>

#include <cstdio>

using namespace NyxWeb;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: download_to_file URL FILE\n");
        return 2;
    }
    constexpr unsigned short userLanguage = 0x0400; // the user's default language for error texts
    Http::Response response =
        Http::Get(NyxStringT<wchar_t>(argv[1]), userLanguage, NyxUtils::TimeDelta::FromSeconds(30));
    if (!response.IsSuccessful()) {
        std::fprintf(stderr, "failed: %s\n", NyxStringT<char>(response.GetErrorMessage()).GetString());
        return 1;
    }

    NyxUtils::Stream body = response.GetResponseStream();
    NyxUtils::Stream file = NyxUtils::FileStream::Create(NyxStringT<wchar_t>(argv[2]));
    if (!file) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> piece(64 * 1024);
    uint64_t total = 0;
    for (;;) {
        uint64_t read = 0;
        if (!body.Read(piece.data(), piece.size(), read)) {
            // The stream's own text says why the connection broke off.
            std::fprintf(stderr, "download broke off after %llu bytes: %s\n",
                         static_cast<unsigned long long>(total),
                         NyxStringT<char>(body.GetLastErrorMessage()).GetString());
            return 1;
        }
        if (read == 0)
            break;
        if (!file.Write(piece.data(), read)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        total += read;
    }
    std::printf("saved %llu bytes to %s\n", static_cast<unsigned long long>(total), argv[2]);
    return 0;
}
