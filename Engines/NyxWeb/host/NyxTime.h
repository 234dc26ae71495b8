#pragma once
// NyxUtils::Time: a point in time, kept as 100-nanosecond ticks since 1601-01-01 UTC (the Windows
// file-time count), so that it meets TimeDelta and file times without conversion.
//
// Choices made here:
// - The zone argument says which clock the fields or counts are in: 0 (TimeZoneUTC) is UTC, 1
//   (TimeZoneLocal) the local wall clock of the process's time zone (TZ). ToTimeT(0) is the POSIX
//   count of seconds since 1970-01-01 UTC; ToTimeT(1) counts the local wall-clock seconds as if they
//   were UTC ones (the local offset added).
// - The zero time (tick count 0) stands for "no time", e.g. the write time of a missing file.
// - FromSystemTime refuses fields out of range (month 13, 31 February...) with the zero time.
// - SetNowForTests fixes what Now returns for the whole process; the zero time gives the clock back.
#include "NyxCallback.h"

#include <windows.h>

#include <compare>
#include <cstdint>
#include <ctime>

namespace NyxUtils {

enum : int { TimeZoneUTC = 0, TimeZoneLocal = 1 };

class Time {
  public:
    constexpr Time() = default;

    static Time Now();
    static void SetNowForTests(Time fixed);

    static constexpr Time FromTicks(int64_t ticksSince1601) { return Time(ticksSince1601); }
    static Time FromTimeT(std::time_t secondsSince1970);
    static Time FromFileTime(const FILETIME& fileTime);
    static Time FromSystemTime(const SYSTEMTIME& fields, int zone);

    constexpr int64_t GetTicks() const { return ticks; }
    constexpr bool IsZero() const { return ticks == 0; }
    std::time_t ToTimeT(int zone) const;
    FILETIME ToFileTime() const;
    SYSTEMTIME ToSystemTime(int zone) const;

    friend constexpr bool operator==(Time, Time) = default;
    friend constexpr auto operator<=>(Time, Time) = default;
    friend constexpr Time operator+(Time t, TimeDelta d) { return Time(t.ticks + d.GetTicks()); }
    friend constexpr Time operator-(Time t, TimeDelta d) { return Time(t.ticks - d.GetTicks()); }
    friend constexpr TimeDelta operator-(Time a, Time b) { return TimeDelta::FromTicks(a.ticks - b.ticks); }

  private:
    constexpr explicit Time(int64_t t) : ticks(t) {}
    int64_t ticks = 0;
};

} // namespace NyxUtils
