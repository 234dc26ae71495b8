#pragma once
// One HTTP response head as it came from the server: the status line and the header lines in
// order, and the lookups HttpQueryInfoW makes on it.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace WinPort::Internet {

class ResponseHead {
  public:
    // Limits past which a head counts as a malformed reply.
    static constexpr size_t kMaxBytes = 256 * 1024;
    static constexpr size_t kMaxLines = 1000;

    // Starts a head from its status line ("HTTP/1.1 200 OK", without CR LF). False when the line
    // is not a status line.
    bool Begin(std::string_view statusLine);
    // Adds one header line (without CR LF); a line starting with a space or tab continues the one
    // before. False for a malformed line or a head past the limits.
    bool AddLine(std::string_view line);
    void AddBytes(size_t count) { bytes += count; }

    bool Empty() const { return statusLine.empty(); }
    unsigned Code() const { return code; }
    const std::string& StatusLine() const { return statusLine; }
    const std::string& Version() const { return version; }
    const std::string& Reason() const { return reason; }
    // Bytes of the head on the wire, status line and blank line included.
    size_t Bytes() const { return bytes; }
    // Value of the index-th header named `name` (case-insensitive), or null.
    const std::string* Find(std::string_view name, size_t index = 0) const;
    bool Has(std::string_view name) const { return Find(name) != nullptr; }
    // The status line and every header line as received, each ended by CR LF, then CR LF.
    std::string RawCrlf() const;
    // The same lines each ended by a null character, then one more null.
    std::string RawNullSeparated() const;
    // True when the server keeps the connection open after this response.
    bool KeepsAlive() const;
    // True when a complete head frames its body in a way we take: no transfer coding but chunked
    // (what libcurl would decode for us, a compression bomb included, stays refused), and without a
    // transfer coding at most one Content-Length value, in decimal digits, within 63 bits. Repeats of
    // that one value, in one list or in several lines, are the same length and are taken.
    bool FramesBody() const;

  private:
    static constexpr size_t kUsualLines = 16;
    static constexpr size_t kUsualBytes = 1024;

    std::string statusLine;
    std::string version;
    std::string reason;
    unsigned code = 0;
    size_t bytes = 0;
    std::string rawLines;  // the header lines as received, each ended by CR LF
    size_t lineCount = 0;  // of rawLines
    std::vector<std::pair<std::string, std::string>> fields; // name, value without outer blanks
};

// Case-insensitive equality of ASCII names.
bool EqualsNoCase(std::string_view a, std::string_view b);
// `text` without spaces and tabs at both ends.
std::string_view TrimBlanks(std::string_view text);
// True for a header or method name: one or more RFC 9110 token characters.
bool IsToken(std::string_view text);

} // namespace WinPort::Internet
