// A multipart upload: a text field and a file, posted as multipart/form-data.
//   multipart_upload URL FILE
#include <NyxWeb.h>

#include <cstdio>
#include <memory>

using namespace NyxWeb;
namespace FormData = NyxWeb::Http::FormData;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: multipart_upload URL FILE\n");
        return 2;
    }
    // A missing file gives an empty stream: check before building the body, or the part is empty.
    NyxUtils::Stream file = NyxUtils::FileStream::OpenForRead(NyxStringT<wchar_t>(argv[2]));
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    FormData::Multipart body;
    body.AddPart("title", std::make_unique<FormData::SimplePart>("holiday notes"));
    body.AddPart("document", std::make_unique<FormData::FilePart>(file, "notes.txt", "text/plain"));

    // The file part reads its stream when the body is written: post a Multipart once.
    Http::Response response =
        Http::Post(NyxStringT<wchar_t>(argv[1]), body, 0x0400, NyxUtils::TimeDelta::FromSeconds(60), true);
    if (!response.IsSuccessful()) {
        std::fprintf(stderr, "upload failed: status %d: %s\n", response.GetStatusCode(),
                     NyxStringT<char>(response.GetErrorMessage()).GetString());
        return 1;
    }
    std::printf("status %d\n%s\n", response.GetStatusCode(),
                NyxStringT<char>(response.GetResponseString()).GetString());
    return 0;
}
