// GET with progress: one request whose response progress callback reports each piece of the body.
//   get_with_progress URL
#include <NyxWeb.h>

#include <cstdio>

using namespace NyxWeb;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: get_with_progress URL\n");
        return 2;
    }
    Http::Request request(NyxStringT<wchar_t>(argv[1]), L"GET");
    request.SetTimeout(NyxUtils::TimeDelta::FromSeconds(30));
    // Called with the bytes received before this piece and the announced total (0 when unknown);
    // returning false would stop the transfer.
    request.SetResponseProgressCallback([](uint64_t done, uint64_t total) {
        std::printf("progress %llu of %llu bytes\n", static_cast<unsigned long long>(done),
                    static_cast<unsigned long long>(total));
        return true;
    });

    Http::Response response = request.GetResponse();
    if (!response.IsSuccessful()) {
        // A failed connection gives the platform's error code and text; an HTTP error its status.
        std::fprintf(stderr, "failed: status %d, error %lu: %s\n", response.GetStatusCode(),
                     static_cast<unsigned long>(response.GetErrorCode()),
                     NyxStringT<char>(response.GetErrorMessage()).GetString());
        return 1;
    }
    const std::vector<uint8_t>& body = response.GetResponseData();
    std::printf("status %d, %zu bytes of %s\n", response.GetStatusCode(), body.size(),
                NyxStringT<char>(response.GetContentType()).GetString());
    return 0;
}
