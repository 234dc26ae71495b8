// JSON numbers to doubles: short ones by one exact operation, others by the standard library, which
// rounds correctly; out of range is split into too small (zero) and too big (refused) by the
// number's decimal magnitude.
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

// Up to this many digits, a number's digits are exact in a double, and so is 10 to the power of up
// to ExactPowers: one multiplication or division of the two rounds correctly.
constexpr int ExactDigits = 15;
constexpr int ExactPowers = 22;

// The value of a number with at most ExactDigits digits whose decimal exponent is within
// ExactPowers; false for any other number.
bool ExactNumber(std::string_view number, double& value)
{
    int64_t digits = 0;
    int count = 0, scale = 0;
    size_t i = number.front() == '-' ? 1 : 0;
    for (bool fraction = false; i < number.size(); ++i) {
        const char c = number[i];
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (c == 'e' || c == 'E')
            break;
        if (++count > ExactDigits)
            return false;
        digits = digits * 10 + (c - '0');
        scale -= fraction ? 1 : 0;
    }
    if (i < number.size()) {
        std::string_view exponent = number.substr(i + 1);
        const bool negative = exponent.front() == '-';
        exponent.remove_prefix(negative || exponent.front() == '+' ? 1 : 0);
        if (exponent.size() > 3)
            return false;
        int e = 0;
        for (char c : exponent)
            e = e * 10 + (c - '0');
        scale += negative ? -e : e;
    }
    if (scale < -ExactPowers || scale > ExactPowers)
        return false;
    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double magnitude = static_cast<double>(digits);
    value = scale < 0 ? magnitude / Powers[-scale] : magnitude * Powers[scale];
    if (number.front() == '-')
        value = -value;
    return true;
}

} // namespace

bool NumberValue(std::string_view number, double& value)
{
    if (ExactNumber(number, value))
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
