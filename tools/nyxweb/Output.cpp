/*
 * Turns option text into checked values and converts between the tool's UTF-8 strings and the
 * library's wide ones. Text that breaks an option's rules ends in a UsageError, so callers get
 * back values already in range, while a failed response ends in a CommandError. Number and Seconds
 * share one digit check that admits ASCII digits alone, which keeps signs, blanks and exponents
 * away from the conversions behind it.
 */
#include "Output.h"

#include "CommandLine.h"

#include <NyxText.h>

#include <limits>

namespace NyxTool {

namespace {

constexpr long long MaxSeconds = 365LL * 24 * 3600;

bool IsDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

NyxStringT<wchar_t> Wide(const std::string& utf8)
{
    return NyxStringT<wchar_t>(utf8.c_str());
}

std::string Utf8(const NyxStringT<wchar_t>& text)
{
    return NyxUtils::String::ToStdUtf8(text);
}

long long Number(const std::string& option, const std::string& text)
{
    bool negative = !text.empty() && text[0] == '-';
    std::string digits = negative ? text.substr(1) : text;
    if (!IsDigits(digits))
        throw UsageError{"option '" + option + "' needs a decimal number, not '" + text + "'"};
    long long value = 0;
    for (char c : digits) {
        // Tested before multiplying, because signed overflow is undefined. With value at
        // 922337203685477580 a next digit 7 still fits and an 8 is refused. The sign is applied
        // last, so the smallest long long is refused as well.
        if (value > (std::numeric_limits<long long>::max() - (c - '0')) / 10)
            throw UsageError{"option '" + option + "': '" + text + "' is too large"};
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

NyxUtils::TimeDelta Seconds(const std::string& option, const std::string& text)
{
    if (text.empty())
        return {};
    auto dot = text.find('.');
    std::string whole = text.substr(0, dot), fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // The whole part may be missing, but a dot needs digits after it: ".5" passes, "5." and "." do
    // not.
    if ((whole.empty() && fraction.empty()) || (!whole.empty() && !IsDigits(whole)) ||
        (dot != std::string::npos && !IsDigits(fraction)))
        throw UsageError{"option '" + option + "' needs seconds such as 10 or 0.5, not '" + text + "'"};
    // The length is tested first: twelve digits fit a long long, so std::stoll cannot throw its
    // own out-of-range exception here.
    if (whole.size() > 12 || (whole.empty() ? 0 : std::stoll(whole)) > MaxSeconds)
        throw UsageError{"option '" + option + "' is at most a year (" + std::to_string(MaxSeconds) +
                         " seconds)"};
    long long milliseconds = (whole.empty() ? 0 : std::stoll(whole)) * 1000;
    // Three digits are milliseconds: "5" becomes "500", no fraction becomes "000", and "1239" is
    // cut to "123", not rounded.
    fraction.resize(3, '0');
    milliseconds += std::stoll(fraction.substr(0, 3));
    // "0.0004" is cut to 0 ms, which would read as no time at all, so text with a digit other than
    // 0 is refused here while "0.0" passes.
    if (milliseconds == 0 && text.find_first_not_of("0.") != std::string::npos)
        throw UsageError{"option '" + option + "' is at least 0.001 seconds"};
    return NyxUtils::TimeDelta::FromMilliseconds(milliseconds);
}

unsigned short Language(const std::string& id)
{
    if (id.empty())
        return 0x0400;
    long long value = 0;
    if (id.rfind("0x", 0) == 0 || id.rfind("0X", 0) == 0) {
        std::string hex = id.substr(2);
        if (hex.empty() || hex.size() > 4 ||
            hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw UsageError{"option '--lang' needs a language identifier from 0 to 0xFFFF, not '" + id +
                             "'"};
        value = std::stoll(hex, nullptr, 16);
    } else {
        value = Number("--lang", id);
    }
    if (value < 0 || value > 0xFFFF)
        throw UsageError{"option '--lang' needs a language identifier from 0 to 0xFFFF"};
    return static_cast<unsigned short>(value);
}

std::pair<std::string, std::string> ParseHeader(const std::string& header)
{
    auto colon = header.find(':');
    if (colon == std::string::npos || colon == 0)
        throw UsageError{"--header needs 'Name: value', not '" + header + "'"};
    // The explicit length 3 keeps the NUL in the set; without it the string would end before it. A
    // line break in the value could start a further header line.
    if (header.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw UsageError{"--header '" + header.substr(0, colon) + "' holds a line break or NUL"};
    std::string value = header.substr(colon + 1);
    // For a value of blanks alone the search gives npos, and erase then empties the string.
    // Trailing blanks stay.
    value.erase(0, value.find_first_not_of(" \t"));
    return {header.substr(0, colon), value};
}

void FailWith(const NyxWeb::Http::Response& response)
{
    std::string reason = Utf8(response.GetErrorMessage());
    throw CommandError{reason.empty() ? std::string("the request failed") : reason,
                       ExitCodeForPlatformError(response.GetErrorCode())};
}

} // namespace NyxTool
