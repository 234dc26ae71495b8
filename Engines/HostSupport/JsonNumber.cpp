// JSON numbers to doubles: the standard library rounds correctly; out of range is split into too
// small (zero) and too big (refused) by the number's decimal magnitude.
#include "JsonNumber.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace Json {

namespace {

// Whether a number the conversion found out of range is below the smallest double rather than
// beyond the largest: by the decimal exponent of its first significant digit.
bool IsTinyNumber(std::string_view number)
{
    size_t i = number.front() == '-' ? 1 : 0;
    int64_t magnitude = 0;
    bool significant = false, fraction = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] == '.') {
            fraction = true;
            continue;
        }
        if (!significant && number[i] == '0') {
            if (fraction)
                --magnitude;
            continue;
        }
        significant = true;
        if (!fraction)
            ++magnitude;
    }
    int64_t exponent = 0;
    bool negative = i + 1 < number.size() && number[i + 1] == '-';
    for (++i; i < number.size(); ++i)
        if (number[i] >= '0' && number[i] <= '9')
            exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), int64_t(1) << 40);
    return magnitude + (negative ? -exponent : exponent) <= 0;
}

// Integers of up to this many digits are exact in a double and need no rounding.
constexpr size_t ExactDigits = 15;

// The value of a plain integer of at most ExactDigits digits, or false for any other number.
bool SmallInteger(std::string_view number, double& value)
{
    bool minus = number.front() == '-';
    std::string_view digits = number.substr(minus ? 1 : 0);
    if (digits.size() > ExactDigits)
        return false;
    int64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    value = minus ? -static_cast<double>(n) : static_cast<double>(n);
    return true;
}

} // namespace

bool NumberValue(std::string_view number, double& value)
{
    if (SmallInteger(number, value))
        return true;
    auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc::result_out_of_range)
        return true;
    if (!IsTinyNumber(number))
        return false;
    value = number.front() == '-' ? -0.0 : 0.0;
    return true;
}

} // namespace Json
