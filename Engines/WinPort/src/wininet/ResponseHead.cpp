/*
 * Builds a response head line by line and answers questions about it. Begin resets the object and
 * takes the status line, then AddLine stores each header line twice: unchanged in rawLines, which
 * the two Raw methods give back, and split into name and value in fields, which Find searches.
 * KeepsAlive and FramesBody work through Find, so they see repeated headers in order of arrival;
 * both need the whole head to have been added, since a later line can change their answer. The
 * byte count grows only through AddBytes, and AddLine merely checks it against the limit.
 */
#include "ResponseHead.h"

#include <array>
#include <cstdint>

namespace WinPort::Internet {

// Folds only A to Z, whatever the locale; bytes beyond ASCII have to match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return false;
    }
    return true;
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool IsToken(std::string_view text)
{
    // RFC 9110 tchar: visible ASCII but the delimiters.
    static constexpr std::array<bool, 256> kTokenChar = [] {
        // Built at compile time. Entries from 0x80 up stay false, so a name with any byte beyond
        // ASCII is no token.
        std::array<bool, 256> table{};
        for (int c = 0x21; c < 0x7F; ++c)
            table[c] = true;
        // The cast to unsigned char matters where char is signed: a byte beyond ASCII would
        // otherwise give a negative index.
        for (char c : std::string_view("\"(),/:;<=>?@[\\]{}"))
            table[static_cast<unsigned char>(c)] = false;
        return table;
    }();
    if (text.empty())
        return false;
    for (char c : text)
        if (!kTokenChar[static_cast<unsigned char>(c)])
            return false;
    return true;
}

namespace {
// Bytes that never belong inside a header line: NUL, a bare CR or LF, other controls but tab.
bool HasForbiddenControl(std::string_view line)
{
    for (char c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            return true;
    }
    return false;
}
} // namespace

// Clears everything first, the byte count included, so AddBytes for the status line has to come
// after this call. The fields are filled only once every check has passed; a refused line
// therefore leaves an empty head.
bool ResponseHead::Begin(std::string_view line)
{
    *this = ResponseHead();
    // HTTP/x.y SP 3DIGIT [SP reason]
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || HasForbiddenControl(line))
        return false;
    size_t space = line.find(' ');
    // Ensures that three characters follow the space before they are read as the code.
    if (space == std::string_view::npos || line.size() < space + 4)
        return false;
    std::string_view digits = line.substr(space + 1, 3);
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    // A fourth digit, as in "HTTP/1.1 2000", is refused here; the code must end the line or be
    // followed by a space.
    if (line.size() > space + 4 && line[space + 4] != ' ')
        return false;
    statusLine = line;
    // Room for a usual head, so that its lines do not move as it grows.
    rawLines.reserve(kUsualBytes);
    fields.reserve(kUsualLines);
    version = line.substr(0, space);
    code = static_cast<unsigned>((digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0'));
    // In "HTTP/1.1 200 OK" the first space is at 8, the code at 9 to 11 and the reason starts at
    // 13. Without a reason the string stays empty.
    if (line.size() > space + 5)
        reason = line.substr(space + 5);
    return true;
}

bool ResponseHead::AddLine(std::string_view line)
{
    // The byte limit tests what AddBytes has counted so far, not the length of this line. An empty
    // line is refused as well, so the blank line that ends a head must not be passed in.
    if (line.empty() || HasForbiddenControl(line) || lineCount >= kMaxLines || bytes > kMaxBytes)
        return false;
    // A continuation is joined to the last value with one space: "X: a" followed by "  b" gives "a
    // b". As the first line after the status line it has nothing to continue and fails.
    if (line.front() == ' ' || line.front() == '\t') {
        if (fields.empty())
            return false;
        std::string& value = fields.back().second;
        std::string_view more = TrimBlanks(line);
        if (!more.empty()) {
            if (!value.empty())
                value += ' ';
            value += more;
        }
    } else {
        size_t colon = line.find(':');
        // The name must be a token right up to the colon, so "Name : x" fails on the blank before
        // it.
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon)))
            return false;
        fields.emplace_back(std::string(line.substr(0, colon)),
                            std::string(TrimBlanks(line.substr(colon + 1))));
    }
    // A continuation is kept here as a line of its own, and counts as one towards kMaxLines,
    // although fields holds it joined.
    rawLines.append(line).append("\r\n");
    ++lineCount;
    return true;
}

// The pointer leads into fields: a later AddLine or Begin may leave it dangling.
const std::string* ResponseHead::Find(std::string_view name, size_t index) const
{
    for (const auto& [fieldName, value] : fields)
        if (EqualsNoCase(fieldName, name) && index-- == 0)
            return &value;
    return nullptr;
}

std::string ResponseHead::RawCrlf() const
{
    std::string out;
    // The 4 is for the CR LF after the status line and the one that closes the head.
    out.reserve(statusLine.size() + rawLines.size() + 4);
    out.append(statusLine).append("\r\n").append(rawLines).append("\r\n");
    return out;
}

std::string ResponseHead::RawNullSeparated() const
{
    // No line holds a CR or LF: each CR LF that ends one becomes a single null.
    std::string out = statusLine;
    out += '\0';
    // Copies the text between CR LF pairs. A head of "S" and "A: 1" gives "S", null, "A: 1", null,
    // null.
    for (size_t start = 0, end; (end = rawLines.find("\r\n", start)) != std::string::npos; start = end + 2) {
        out.append(rawLines, start, end - start);
        out += '\0';
    }
    out += '\0';
    return out;
}

// "close" wins at once, wherever it stands among the options. Without it, HTTP/1.0 needs an
// explicit "keep-alive", while other versions keep the connection by default.
bool ResponseHead::KeepsAlive() const
{
    bool keepAliveSaid = false;
    for (size_t i = 0; const std::string* value = Find("Connection", i); ++i) {
        std::string_view v = *value;
        // Connection: a comma-separated list of options.
        while (!v.empty()) {
            size_t comma = v.find(',');
            std::string_view option = TrimBlanks(v.substr(0, comma));
            if (EqualsNoCase(option, "close"))
                return false;
            if (EqualsNoCase(option, "keep-alive"))
                keepAliveSaid = true;
            v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
        }
    }
    return version != "HTTP/1.0" || keepAliveSaid;
}

namespace {

// Calls `element` for each element, empty ones included, of every field named `name` with a value
// (comma-separated lists); stops and gives false as soon as `element` does.
template <class Element>
bool EachListElement(const ResponseHead& head, std::string_view name, Element element)
{
    // Runs through the index until Find gives null, so values spread over several lines are
    // visited like one long list.
    for (size_t i = 0; const std::string* value = head.Find(name, i); ++i) {
        std::string_view rest = *value;
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            std::string_view item = TrimBlanks(rest.substr(0, comma));
            if (!element(item))
                return false;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return true;
}

// 1*DIGIT that fits in a signed 64-bit length.
bool ParseLength(std::string_view text, uint64_t& length)
{
    constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
    length = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so the sum cannot pass kMax, 9223372036854775807. With
        // 922337203685477580 read so far, a 7 still fits ((kMax - 7) / 10 is the same number), but
        // an 8 lowers the bound by one and is refused.
        if (length > (kMax - digit) / 10)
            return false;
        length = length * 10 + digit;
    }
    // Text without digits skips the loop and would otherwise pass as length 0.
    return !text.empty();
}

} // namespace

// Transfer-Encoding is judged first, as it decides whether Content-Length matters at all. A head
// with neither header is accepted too.
bool ResponseHead::FramesBody() const
{
    bool transferCoded = false;
    bool chunked = false;
    bool codingsTaken = EachListElement(*this, "Transfer-Encoding", [&](std::string_view coding) {
        if (coding.empty())
            return true; // a list may have empty elements
        transferCoded = true;
        // "gzip, chunked" fails at its first element, and "chunked, chunked" at its second, across
        // separate header lines too.
        if (!EqualsNoCase(coding, "chunked") || chunked)
            return false;
        chunked = true;
        return true;
    });
    if (!codingsTaken)
        return false;
    if (transferCoded)
        return true; // the chunks frame the body; a Content-Length beside them is not used
    bool seen = false;
    uint64_t first = 0;
    return EachListElement(*this, "Content-Length", [&](std::string_view text) {
        uint64_t length;
        // Compares numbers, not text: "5, 5" and "5, 05" pass, "5, 6" does not. Unlike above, an
        // empty element between commas fails, because ParseLength wants a digit.
        if (!ParseLength(text, length) || (seen && length != first))
            return false;
        first = length;
        seen = true;
        return true;
    });
}

} // namespace WinPort::Internet
