/*
 * Assembles FTP replies from single lines. Add collects lines until it reports one complete, and
 * Take then hands the reply over and resets the parser; without Take, the next line would be added
 * to the finished reply.
 */
#include "Reply.h"

namespace WinPort::Ftp {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The code of a line that starts with three digits, the first of them 1 to 5; otherwise 0.
int LeadingCode(std::string_view line)
{
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return 0;
    if (line[0] < '1' || line[0] > '5')
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

} // namespace

std::string Reply::Text() const
{
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty())
            text += "\r\n";
        text += line;
    }
    return text;
}

Error ReplyParser::Add(std::string_view line, bool& complete)
{
    complete = false;
    if (line.size() > MaxLine || current.lines.size() >= MaxLines)
        return Error::InvalidResponse;
    if (current.lines.empty()) {
        int code = LeadingCode(line);
        // After the code only a blank, a hyphen or the end of the line may follow.
        if (code == 0 || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
            return Error::InvalidResponse;
        current.code = code;
        multiLine = line.size() > 3 && line[3] == '-';
        current.lines.emplace_back(line);
        complete = !multiLine;
        return Error::None;
    }
    current.lines.emplace_back(line);
    // After "220-Hello", lines such as "220-more" or "230 text" are content; "220 Ready" or a bare
    // "220" ends the reply.
    complete = LeadingCode(line) == current.code && (line.size() == 3 || line[3] == ' ');
    return Error::None;
}

Reply ReplyParser::Take()
{
    Reply done = std::move(current);
    // Add takes an empty line list as the start of a new reply, so the moved-from state is
    // replaced.
    current = Reply{};
    multiLine = false;
    return done;
}

} // namespace WinPort::Ftp
