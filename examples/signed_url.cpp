// A signed web-service URL: the signature and the time join the query; the secret never does. The
// secret comes from the environment, never from the program's text or its command line.
//   NYXWEB_SIGNING_SECRET=... signed_url URL
#include <NyxWeb.h>

#include <cstdio>
#include <cstdlib>

using namespace NyxWeb;

int main(int argc, char** argv)
{
    const char* secret = std::getenv("NYXWEB_SIGNING_SECRET");
    if (argc != 2 || !secret || !*secret) {
        std::fprintf(stderr, "usage: NYXWEB_SIGNING_SECRET=... signed_url URL\n");
        return 2;
    }
    NyxStringT<wchar_t> url(argv[1]);
    NyxStringT<wchar_t> key(secret);

    // Into the URL's query ...
    std::printf("%s\n", NyxStringT<char>(WebService::EncodeURLForWebService(url, key, nullptr)).GetString());

    // ... or into a parameter object, for a call that sends its parameters as JSON.
    Json::Object params;
    params.AddValue(L"page", 2.0);
    WebService::EncodeURLForWebService(url, key, &params);
    for (int i = 0; i < params.GetSize(); ++i)
        std::printf("param %s\n", NyxStringT<char>(params.GetValueName(i)).GetString());
    return 0;
}
