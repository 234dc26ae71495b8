/*
 * Turns the text of FTP directory listings into entries and matches names against wildcards.
 * ParseListing cuts a body into lines and gives each to the parser its caller chose: ParseFactLine
 * for machine-readable facts, or ParseListLine, which tries the Unix layout and then the DOS one.
 * A parser returns nothing for a line it does not accept, and that line is dropped. The helpers
 * work on views into the body; text is copied only when a name enters an Entry.
 */
#include "Listing.h"

#include <array>
#include <charconv>
#include <chrono>
#include <ctime>

namespace WinPort::Ftp {

namespace {

char Lower(char c)
{
    // Only ASCII letters change, whatever the locale, so the bytes of UTF-8 names stay intact.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Succeeds only when the whole text is a number that fits T: "12" passes, while an empty text,
// "12a" and an overflowing value fail.
template <typename T> bool ParseNumber(std::string_view text, T& value)
{
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

struct Token {
    std::string_view text;
    size_t end; // position after the token in the line
};

// Splits at blanks but stops after `most` tokens, since the rest may be a file name with blanks of
// its own. The kept end positions let After cut that name out of the line unsplit.
std::vector<Token> Tokens(std::string_view line, size_t most)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (tokens.size() < most) {
        while (i < line.size() && IsSpace(line[i]))
            ++i;
        if (i == line.size())
            break;
        size_t start = i;
        while (i < line.size() && !IsSpace(line[i]))
            ++i;
        tokens.push_back({line.substr(start, i - start), i});
    }
    return tokens;
}

// The rest of the line after a token and the blanks that follow it.
std::string_view After(std::string_view line, const Token& token)
{
    size_t i = token.end;
    while (i < line.size() && IsSpace(line[i]))
        ++i;
    return line.substr(i);
}

int64_t SecondsFromCivil(int year, unsigned month, unsigned day, int hour, int minute, int second)
{
    using namespace std::chrono;
    // The date must have passed ValidDate first. sys_days counts days from 1970-01-01, so
    // 1970-01-02 01:00:00 gives 86400 + 3600 = 90000.
    const sys_days date =
        year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    return date.time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL + second;
}

bool ValidDate(int year, unsigned month, unsigned day)
{
    return std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{month},
                                       std::chrono::day{day}}
        .ok();
}

// MLSD "modify" fact: YYYYMMDDHHMMSS with optional fraction, in UTC.
std::optional<int64_t> ParseFactTime(std::string_view text)
{
    int year = 0;
    unsigned month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    // Only the first 14 characters are read, so a fraction as in "20200115030405.123" is ignored.
    if (text.size() < 14 || !ParseNumber(text.substr(0, 4), year) || !ParseNumber(text.substr(4, 2), month) ||
        !ParseNumber(text.substr(6, 2), day) || !ParseNumber(text.substr(8, 2), hour) ||
        !ParseNumber(text.substr(10, 2), minute) || !ParseNumber(text.substr(12, 2), second))
        return std::nullopt;
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (!ValidDate(year, month, day) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return SecondsFromCivil(year, month, day, hour, minute, second);
}

unsigned MonthNumber(std::string_view name)
{
    // Results run from 1 to 12; 0 means "not a month", which ParseUnixLine relies on to find the
    // month column.
    static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                "jul", "aug", "sep", "oct", "nov", "dec"};
    for (size_t i = 0; i < months.size(); ++i)
        if (EqualNoCase(name, months[i]))
            return static_cast<unsigned>(i) + 1;
    return 0;
}

bool ParseClock(std::string_view text, int& hour, int& minute)
{
    // The colon tells a time from a year: "12:00" gives 12 and 0, while "2020" fails and lets
    // ParseUnixTime read it as a year.
    size_t colon = text.find(':');
    return colon != text.npos && ParseNumber(text.substr(0, colon), hour) &&
           ParseNumber(text.substr(colon + 1), minute) && hour < 24 && minute < 60;
}

int CurrentYear()
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    // UTC matches SecondsFromCivil and time(), with which the guessed date is compared.
    gmtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

// "Jan 01 12:00" (this year, or last year when that would lie in the future) or "Jan 01 2020".
std::optional<int64_t> ParseUnixTime(std::string_view monthText, std::string_view dayText,
                                     std::string_view third)
{
    const unsigned month = MonthNumber(monthText);
    unsigned day = 0;
    if (month == 0 || !ParseNumber(dayText, day))
        return std::nullopt;
    int hour = 0, minute = 0, year = 0;
    if (ParseClock(third, hour, minute)) {
        year = CurrentYear();
        if (ValidDate(year, month, day)) {
            int64_t guess = SecondsFromCivil(year, month, day, hour, minute, 0);
            // A day of tolerance covers servers whose clock or time zone is ahead. On 10 March
            // 2024, "Mar 10 23:00" stays in 2024, while "Dec 25 12:00" is too far ahead and
            // becomes 2023.
            if (guess <= static_cast<int64_t>(std::time(nullptr)) + 86400)
                return guess;
        }
        // Also reached when the date does not exist this year: in 2025, "Feb 29 10:00" is taken as
        // 2024.
        --year;
    } else if (third.size() != 4 || !ParseNumber(third, year)) {
        return std::nullopt;
    }
    if (!ValidDate(year, month, day))
        return std::nullopt;
    return SecondsFromCivil(year, month, day, hour, minute, 0);
}

std::optional<Entry> ParseUnixLine(std::string_view line)
{
    const std::string_view kinds = "-dlbcps";
    // Ten characters are the kind and nine permission marks; this also drops "total 12", which
    // starts with no known kind.
    if (line.size() < 10 || kinds.find(line[0]) == kinds.npos)
        return std::nullopt;
    // Servers differ in the owner and group columns; the size is the number just before the
    // month, and the name follows the day and the time or year.
    std::vector<Token> tokens = Tokens(line, 9);
    // In "-rw-r--r-- 1 ftp ftp 1234 Jan 01 2020 a b.txt" the first match is i = 5: "Jan" is a
    // month, "01" a number and "1234" before it the size. The name is all that follows token 7, "a
    // b.txt". Requiring all three keeps an owner called "may" from passing for the month unless
    // numbers surround it.
    for (size_t i = 3; i + 2 < tokens.size(); ++i) {
        Entry entry;
        unsigned day = 0;
        if (MonthNumber(tokens[i].text) == 0 || !ParseNumber(tokens[i + 1].text, day) ||
            !ParseNumber(tokens[i - 1].text, entry.size))
            continue;
        std::string_view name = After(line, tokens[i + 2]);
        // A symbolic link is listed as "name -> target"; only the part before the arrow names the
        // entry.
        if (line[0] == 'l') {
            if (size_t arrow = name.find(" -> "); arrow != name.npos)
                name = name.substr(0, arrow);
        }
        if (name.empty() || name == "." || name == "..")
            return std::nullopt;
        entry.name = name;
        entry.isDirectory = line[0] == 'd';
        // A time that cannot be read leaves modified empty, but the entry is still returned.
        entry.modified = ParseUnixTime(tokens[i].text, tokens[i + 1].text, tokens[i + 2].text);
        return entry;
    }
    return std::nullopt;
}

// "01-15-20  03:04PM  <DIR>  name" or "01-15-2020  03:04PM  1234 name".
std::optional<Entry> ParseDosLine(std::string_view line)
{
    std::vector<Token> tokens = Tokens(line, 3);
    if (tokens.size() < 3)
        return std::nullopt;
    std::string_view date = tokens[0].text, clock = tokens[1].text;
    unsigned month = 0, day = 0;
    int year = 0, hour = 0, minute = 0;
    if (date.size() < 8 || date[2] != '-' || date[5] != '-' || !ParseNumber(date.substr(0, 2), month) ||
        !ParseNumber(date.substr(3, 2), day) || !ParseNumber(date.substr(6), year))
        return std::nullopt;
    if (clock.size() < 6 || !ParseClock(clock.substr(0, clock.size() - 2), hour, minute))
        return std::nullopt;
    const std::string_view half = clock.substr(clock.size() - 2);
    const bool pm = EqualNoCase(half, "pm");
    if (!pm && !EqualNoCase(half, "am"))
        return std::nullopt;
    // The remainder turns hour 12 into 0 before the afternoon is added: 12:30AM gives 0, 12:30PM
    // gives 12 and 03:04PM gives 15.
    hour = hour % 12 + (pm ? 12 : 0);
    // Eight characters mean a two-digit year: 00 to 69 fall in the 2000s and 70 to 99 in the
    // 1900s, so "20" is 2020 and "98" is 1998.
    if (date.size() == 8)
        year += year < 70 ? 2000 : 1900;
    Entry entry;
    if (EqualNoCase(tokens[2].text, "<DIR>"))
        entry.isDirectory = true;
    else if (!ParseNumber(tokens[2].text, entry.size))
        return std::nullopt;
    std::string_view name = After(line, tokens[2]);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    entry.name = name;
    // An impossible date costs only the time, not the entry.
    if (ValidDate(year, month, day))
        entry.modified = SecondsFromCivil(year, month, day, hour, minute, 0);
    return entry;
}

} // namespace

std::optional<Entry> ParseFactLine(std::string_view line)
{
    // The fact line of an MLST reply starts with a blank. Left in place, it would be found as the
    // separator below, and the facts would become part of the name.
    if (!line.empty() && line[0] == ' ')
        line.remove_prefix(1);
    // The first blank ends the facts, so later ones belong to the name: "type=file;size=12; a
    // b.txt" names "a b.txt".
    size_t space = line.find(' ');
    if (space == line.npos || space + 1 == line.size())
        return std::nullopt;
    Entry entry;
    entry.name = line.substr(space + 1);
    // Servers that do not mark them as cdir or pdir still name them so.
    if (entry.name == "." || entry.name == "..")
        return std::nullopt;
    std::string_view facts = line.substr(0, space);
    while (!facts.empty()) {
        size_t end = facts.find(';');
        std::string_view fact = facts.substr(0, end);
        // The last fact may lack its semicolon; the remainder then becomes empty and the loop
        // ends.
        facts = end == facts.npos ? std::string_view() : facts.substr(end + 1);
        size_t equals = fact.find('=');
        if (equals == fact.npos)
            continue;
        std::string_view name = fact.substr(0, equals), value = fact.substr(equals + 1);
        if (EqualNoCase(name, "type")) {
            if (EqualNoCase(value, "cdir") || EqualNoCase(value, "pdir"))
                return std::nullopt;
            entry.isDirectory = EqualNoCase(value, "dir");
        } else if (EqualNoCase(name, "size")) {
            ParseNumber(value, entry.size);
        } else if (EqualNoCase(name, "modify")) {
            entry.modified = ParseFactTime(value);
        }
    }
    return entry;
}

std::optional<Entry> ParseListLine(std::string_view line)
{
    // The order cannot confuse the two layouts: a DOS line starts with a digit, which is not among
    // the Unix kinds.
    if (auto entry = ParseUnixLine(line))
        return entry;
    return ParseDosLine(line);
}

std::vector<Entry> ParseListing(std::string_view body, std::optional<Entry> (*parseLine)(std::string_view))
{
    std::vector<Entry> entries;
    while (!body.empty()) {
        size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        // A last line without a line feed is still parsed, and then the body is empty.
        body = end == body.npos ? std::string_view() : body.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (auto entry = parseLine(line))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

bool HasWildcards(std::string_view text)
{
    return text.find_first_of("*?") != text.npos;
}

bool MatchesPattern(std::string_view name, std::string_view pattern)
{
    // Remembers only the latest '*'. On a mismatch that star takes one more character and matching
    // resumes behind it. With "a.b.c" and "*.c", the first dot matches but "b" is not "c", so the
    // star grows until it covers "a.b" and the rest fits.
    size_t n = 0, p = 0;
    size_t starP = pattern.npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != pattern.npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which also match
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace WinPort::Ftp
