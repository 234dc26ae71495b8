#pragma once
// FTP replies: a three-digit code and one or more lines of text. A multi-line reply starts with
// "ddd-" and ends with the first line that starts with the same code and a space.
#include "FtpError.h"

#include <string>
#include <string_view>
#include <vector>

namespace WinPort::Ftp {

struct Reply {
    int code = 0;
    std::vector<std::string> lines; // as the server sent them, without line ends

    bool IsPreliminary() const { return code / 100 == 1; }
    bool IsSuccess() const { return code / 100 == 2; }
    bool IsIntermediate() const { return code / 100 == 3; }
    // The whole reply, lines joined by CR LF: what the interface shows as the server's answer.
    std::string Text() const;
};

// Builds replies from lines as they arrive. Bounds the size of a reply so that a server cannot make
// the client hold an endless one.
class ReplyParser {
  public:
    static constexpr size_t MaxLine = 8192;
    static constexpr size_t MaxLines = 1000;

    // Takes the next line (without its line end). Returns InvalidResponse for a line that cannot
    // be part of a reply; `complete` becomes true with the line that ends the reply.
    Error Add(std::string_view line, bool& complete);
    // The completed reply; the parser is ready for the next.
    Reply Take();

  private:
    Reply current;
    bool multiLine = false;
};

} // namespace WinPort::Ftp
