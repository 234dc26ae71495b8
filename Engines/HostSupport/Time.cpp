// NyxUtils::Time: 100-nanosecond ticks since 1601-01-01 UTC; calendar fields through the platform's
// file-time functions, local time through the runtime's zone.
#include "NyxTime.h"

#include "HostPlatform.h"

#include <atomic>
#include <chrono>

namespace NyxUtils {

namespace {

constexpr int64_t TicksPerSecond = 10'000'000;
constexpr int64_t SecondsFrom1601To1970 = 11'644'473'600;

// Ticks of the fixed clock; 0 means the real one.
std::atomic<int64_t> fixedNow{0};

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int64_t UnixSeconds(int64_t ticks)
{
    return FloorDiv(ticks, TicksPerSecond) - SecondsFrom1601To1970;
}

// Seconds since 1970 in the clock the zone names; false when the local time is unknown.
bool ZoneSeconds(int64_t ticks, int zone, int64_t& seconds)
{
    seconds = UnixSeconds(ticks);
    return zone != TimeZoneLocal || NyxHostPlatform::UtcToLocalSeconds(seconds, seconds);
}

} // namespace

Time Time::Now()
{
    if (int64_t fixed = fixedNow.load(std::memory_order_relaxed))
        return Time(fixed);
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return Time(std::chrono::duration_cast<TimeDelta::Ticks>(sinceEpoch).count() +
                SecondsFrom1601To1970 * TicksPerSecond);
}

void Time::SetNowForTests(Time fixed)
{
    fixedNow.store(fixed.ticks, std::memory_order_relaxed);
}

Time Time::FromTimeT(std::time_t secondsSince1970)
{
    return Time((static_cast<int64_t>(secondsSince1970) + SecondsFrom1601To1970) * TicksPerSecond);
}

Time Time::FromFileTime(const FILETIME& fileTime)
{
    uint64_t t = (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    return Time(static_cast<int64_t>(t));
}

FILETIME Time::ToFileTime() const
{
    auto t = static_cast<uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

Time Time::FromSystemTime(const SYSTEMTIME& fields, int zone)
{
    FILETIME asUtc;
    if (!SystemTimeToFileTime(&fields, &asUtc)) // refuses fields out of range
        return Time();
    Time t = FromFileTime(asUtc);
    if (zone != TimeZoneLocal)
        return t;
    // The fields were local wall-clock ones: move the whole seconds by the zone's offset.
    int64_t local = UnixSeconds(t.ticks), utc;
    if (!NyxHostPlatform::LocalToUtcSeconds(local, utc))
        return Time();
    return t + TimeDelta::FromSeconds(utc - local);
}

std::time_t Time::ToTimeT(int zone) const
{
    int64_t seconds;
    return ZoneSeconds(ticks, zone, seconds) ? static_cast<std::time_t>(seconds) : std::time_t(-1);
}

SYSTEMTIME Time::ToSystemTime(int zone) const
{
    SYSTEMTIME st{};
    int64_t seconds;
    if (!ZoneSeconds(ticks, zone, seconds))
        return st;
    FILETIME shifted = (*this + TimeDelta::FromSeconds(seconds - UnixSeconds(ticks))).ToFileTime();
    FileTimeToSystemTime(&shifted, &st);
    return st;
}

} // namespace NyxUtils
