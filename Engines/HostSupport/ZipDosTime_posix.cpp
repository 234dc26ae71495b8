// Local time by the C library's time-zone rules.
#include "ZipDosTime.h"

#include <ctime>

namespace Zip {

DosDateTime ToDosDateTime(const FILETIME& fileTime)
{
    constexpr int64_t TicksPerSecond = 10000000;
    constexpr int64_t EpochDifference = 11644473600LL;
    uint64_t ticks = (uint64_t(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    // FILETIME counts 100 ns ticks from 1601. Dividing while still unsigned leaves a quotient that
    // fits a signed type, so times before 1970 come out negative instead of wrapping.
    time_t seconds = static_cast<time_t>(static_cast<int64_t>(ticks / TicksPerSecond) - EpochDifference);
    tm local{};
    if (!localtime_r(&seconds, &local) || local.tm_year < 80)
        return {static_cast<uint16_t>((1 << 5) | 1), 0};
    if (local.tm_year > 207) // the last year the format can hold: 2107-12-31 23:59:58
        return {static_cast<uint16_t>((127 << 9) | (12 << 5) | 31), static_cast<uint16_t>((23 << 11) | (59 << 5) | 29)};
    // tm_year counts from 1900 and tm_mon from 0: 15 March 2024 packs as (44 << 9) | (3 << 5) | 15
    // = 0x586F.
    auto date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    auto time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return {date, time};
}

} // namespace Zip
