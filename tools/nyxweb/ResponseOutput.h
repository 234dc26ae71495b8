#pragma once
// Where a response goes: its head as curl's -i and -D write it, and its body to a file or standard
// output, refusing to pour a binary body onto a terminal.
#include <HttpResponse.h>

#include <cstdio>
#include <string>

namespace NyxTool {

// "HTTP/1.1 200 OK", every header as the server sent it, then a blank line; CR LF line ends.
void PrintHead(const NyxWeb::Http::Response& response, std::FILE* out);

class BodyOutput {
  public:
    // `path` empty: standard output, guarded against binary on a terminal; "-": standard output as
    // asked for, binary or not. Throws CommandError when the file cannot be made.
    explicit BodyOutput(const std::string& path);
    ~BodyOutput();
    BodyOutput(const BodyOutput&) = delete;
    BodyOutput& operator=(const BodyOutput&) = delete;

    void Write(const char* data, size_t size);
    // Flushes and closes; throws CommandError when the last bytes could not be written.
    void Close();

  private:
    std::string path;
    std::FILE* file;
    bool guardTerminal;
};

// Opens `path` for a response head ("-" is standard output); throws CommandError.
std::FILE* OpenHeadFile(const std::string& path);

} // namespace NyxTool
