/*
 * Reads the data port out of passive replies and writes the commands that announce a listening
 * address. The parsers share Number, which advances a position through the reply, and give nullopt
 * for malformed text or port 0. The command builders take address and port from the Address they
 * are given.
 */
#include "DataCommands.h"

#include <charconv>
#include <netinet/in.h>

namespace WinPort::Ftp {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a decimal number at `at` no larger than `most`, moving past it.
std::optional<unsigned> Number(std::string_view text, size_t& at, unsigned most)
{
    unsigned value = 0;
    // from_chars on an unsigned takes no sign or leading blank and reports overflow as an error.
    // On failure `at` stays where it was.
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (ec != std::errc() || value > most)
        return std::nullopt;
    at = static_cast<size_t>(end - text.data());
    return value;
}

} // namespace

std::optional<uint16_t> ParseExtendedPassivePort(std::string_view reply)
{
    size_t open = reply.find('(');
    // For "(|||5001|)" the number starts four places after the bracket, so that position must
    // exist.
    if (open == reply.npos || open + 4 >= reply.size())
        return std::nullopt;
    const char d = reply[open + 1];
    // The delimiter is any printable character other than a digit (RFC 2428 suggests '|').
    if (d < 33 || d > 126 || IsDigit(d) || reply[open + 2] != d || reply[open + 3] != d)
        return std::nullopt;
    size_t at = open + 4;
    auto port = Number(reply, at, 65535);
    // The closing delimiter is required, which rejects a reply cut off within the number.
    if (!port || *port == 0 || at >= reply.size() || reply[at] != d)
        return std::nullopt;
    return static_cast<uint16_t>(*port);
}

std::optional<uint16_t> ParsePassivePort(std::string_view reply)
{
    // Servers differ on the brackets; the six numbers are the first run of "n,n,n,n,n,n" after the
    // code.
    for (size_t start = 4; start < reply.size(); ++start) {
        // Tries only the first digit of a run; otherwise a failed "1234," would be tried again as
        // "234,". Starting at 4 keeps start - 1 in range.
        if (!IsDigit(reply[start]) || IsDigit(reply[start - 1]))
            continue;
        size_t at = start;
        unsigned parts[6] = {};
        bool ok = true;
        for (int i = 0; i < 6 && ok; ++i) {
            auto value = Number(reply, at, 255);
            // The first five numbers need a comma after them, which is then skipped; the sixth may
            // end the reply.
            ok = value.has_value() && (i == 5 || (at < reply.size() && reply[at] == ','));
            if (ok) {
                parts[i] = *value;
                at += i == 5 ? 0 : 1;
            }
        }
        if (ok) {
            // High byte first: 19,137 is 19 * 256 + 137 = 5001. With both parts at most 255 the
            // result cannot exceed 65535.
            unsigned port = parts[4] * 256 + parts[5];
            if (port == 0)
                return std::nullopt;
            return static_cast<uint16_t>(port);
        }
    }
    return std::nullopt;
}

std::string ExtendedPortCommand(const Address& listening)
{
    // EPRT's family numbers: 1 for IPv4, 2 for IPv6.
    const char* family = listening.Family() == AF_INET6 ? "2" : "1";
    return "EPRT |" + std::string(family) + "|" + listening.Text() + "|" + std::to_string(listening.Port()) +
           "|";
}

std::string PortCommand(const Address& listening)
{
    if (listening.Family() != AF_INET)
        return {};
    std::string command = "PORT " + listening.Text();
    for (char& c : command)
        if (c == '.')
            c = ',';
    // The reverse of ParsePassivePort: port 5001 is written as 19,137.
    return command + "," + std::to_string(listening.Port() / 256) + "," +
           std::to_string(listening.Port() % 256);
}

} // namespace WinPort::Ftp
