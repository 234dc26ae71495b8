// Directory listings from an FTP server: the body of MLSD (fact lines) and of LIST (Unix and DOS
// forms), each entry's name matched against a wildcard pattern as searches do. The first line of
// the input is the pattern.
#include "FuzzSupport.h"

#include <wininet/ftp/Listing.h>

using NyxFuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string_view pattern = input.substr(0, newline);
    const std::string_view body = newline == input.npos ? std::string_view() : input.substr(newline + 1);

    for (auto parse : {&WinPort::Ftp::ParseFactLine, &WinPort::Ftp::ParseListLine}) {
        for (const WinPort::Ftp::Entry& entry : WinPort::Ftp::ParseListing(body, parse)) {
            Check(!entry.name.empty(), "an entry has a name");
            // A bare CR may be part of a name (commands refuse to send it back); a line end may not.
            Check(entry.name.find('\n') == std::string::npos, "a name is one line");
            Check(entry.name != "." && entry.name != "..", "no entry for the folder or its parent");
            WinPort::Ftp::MatchesPattern(entry.name, pattern);
        }
    }
    Check(WinPort::Ftp::MatchesPattern(pattern, pattern) || WinPort::Ftp::HasWildcards(pattern),
          "a name without wildcards matches itself");
    return 0;
}
