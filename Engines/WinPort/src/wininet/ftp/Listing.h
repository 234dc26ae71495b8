#pragma once
// Directory listings: machine-readable MLSD/MLST fact lines and the human-readable LIST formats
// servers send (Unix "ls -l" style and the DOS style), each turned into a name, a kind and a size.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WinPort::Ftp {

struct Entry {
    std::string name;
    bool isDirectory = false;
    uint64_t size = 0;
    std::optional<int64_t> modified; // seconds since 1970 (UTC), when the listing says
};

// One MLSD line or the fact line of an MLST reply ("type=file;size=12; name"). Entries for the
// directory itself and its parent give nothing.
std::optional<Entry> ParseFactLine(std::string_view line);
// One LIST line; header lines ("total 12"), "." and ".." give nothing.
std::optional<Entry> ParseListLine(std::string_view line);
// Every entry of a listing body, by the given line parser.
std::vector<Entry> ParseListing(std::string_view body, std::optional<Entry> (*parseLine)(std::string_view));

// Wildcard match as FTP servers do it: '*' any run of characters, '?' one character.
bool MatchesPattern(std::string_view name, std::string_view pattern);
bool HasWildcards(std::string_view text);

} // namespace WinPort::Ftp
