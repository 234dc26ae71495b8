// Calendar times and ticks: FILETIME <-> SYSTEMTIME (proleptic Gregorian, UTC), the clock, uptime.
#include "ErrnoMapping.h"
#include "FileInfo.h"

#include <ctime>

using namespace WinPort;

namespace {

constexpr ULONGLONG ticksPerMillisecond = 10000;
// A tick is 100 ns: 86,400,000 ms a day times 10,000 ticks.
constexpr ULONGLONG ticksPerDay = 864000000000ULL;
// Days from 1601-01-01 to 1970-01-01.
constexpr long long daysTo1970 = 134774;

// Days since 1970-01-01 of a civil date and back (the well-known era-based algorithm).
long long DaysFromCivil(long long year, unsigned month, unsigned day)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2;
    // Division truncates towards zero, so negative years are shifted by 399 to round down.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // March becomes month 0 and February 11. For 1970-01-01 the year is 1969, January is month 10
    // and dayOfYear is 306; era 4 and dayOfEra 135080 then give 584388 + 135080 - 719468 = 0.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

void CivilFromDays(long long days, long long& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. On the last day of an era, 146096 - 100 + 4
    // - 1 = 145999 gives year 399 rather than 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula above: day 306 gives 1532 / 153 = 10, which is January, and the
    // day comes out as 306 - 306 + 1 = 1.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2);
}

bool IsLeap(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month)
{
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// The month is checked before DaysInMonth uses it as an array index, so keep that order.
// wDayOfWeek is not looked at.
bool IsValid(const SYSTEMTIME& time)
{
    return time.wYear >= 1601 && time.wYear <= 30827 && time.wMonth >= 1 && time.wMonth <= 12 &&
           time.wDay >= 1 && time.wDay <= DaysInMonth(time.wYear, time.wMonth) && time.wHour < 24 &&
           time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

timespec Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

ULONGLONG UptimeMilliseconds()
{
    timespec now{};
    // CLOCK_BOOTTIME also counts time spent suspended, and setting the wall clock doesn't move it.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1000000;
}

} // namespace

extern "C" BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime)
{
    if (!fileTime || !systemTime)
        return Fail(ERROR_INVALID_PARAMETER);
    const ULONGLONG ticks = TicksOf(*fileTime);
    // Values with the top bit set are refused, which also keeps the year small enough for a WORD.
    if (ticks > 0x7FFFFFFFFFFFFFFFULL)
        return Fail(ERROR_INVALID_PARAMETER);
    const auto days = static_cast<long long>(ticks / ticksPerDay);
    const ULONGLONG rest = ticks % ticksPerDay;
    long long year;
    unsigned month, day;
    CivilFromDays(days - daysTo1970, year, month, day);
    systemTime->wYear = static_cast<WORD>(year);
    systemTime->wMonth = static_cast<WORD>(month);
    systemTime->wDay = static_cast<WORD>(day);
    systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    // Ticks below a millisecond are dropped, so a round trip through SYSTEMTIME can lose up to
    // 9,999 of them.
    const ULONGLONG milliseconds = rest / ticksPerMillisecond;
    systemTime->wHour = static_cast<WORD>(milliseconds / 3600000);
    systemTime->wMinute = static_cast<WORD>(milliseconds / 60000 % 60);
    systemTime->wSecond = static_cast<WORD>(milliseconds / 1000 % 60);
    systemTime->wMilliseconds = static_cast<WORD>(milliseconds % 1000);
    return TRUE;
}

extern "C" BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime)
{
    if (!systemTime || !fileTime || !IsValid(*systemTime))
        return Fail(ERROR_INVALID_PARAMETER);
    // IsValid has ensured a year of at least 1601, so the sum can't be negative when it is cast to
    // unsigned.
    const auto days = static_cast<ULONGLONG>(
        DaysFromCivil(systemTime->wYear, systemTime->wMonth, systemTime->wDay) + daysTo1970);
    const ULONGLONG milliseconds =
        ((systemTime->wHour * 60ULL + systemTime->wMinute) * 60 + systemTime->wSecond) * 1000 +
        systemTime->wMilliseconds;
    *fileTime = FileTimeOfTicks(days * ticksPerDay + milliseconds * ticksPerMillisecond);
    return TRUE;
}

extern "C" void WINAPI GetSystemTimeAsFileTime(LPFILETIME fileTime)
{
    const timespec now = Now();
    *fileTime = FileTimeFromUnix(now.tv_sec, now.tv_nsec);
}

extern "C" void WINAPI GetSystemTime(LPSYSTEMTIME systemTime)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    FileTimeToSystemTime(&now, systemTime);
}

extern "C" void WINAPI GetLocalTime(LPSYSTEMTIME systemTime)
{
    const timespec now = Now();
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    systemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    systemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    systemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    systemTime->wDay = static_cast<WORD>(local.tm_mday);
    systemTime->wHour = static_cast<WORD>(local.tm_hour);
    systemTime->wMinute = static_cast<WORD>(local.tm_min);
    // struct tm allows 60 for a leap second, which IsValid would refuse, so it is held at 59.
    systemTime->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    systemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

extern "C" DWORD WINAPI GetTickCount(void)
{
    // The cast keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days.
    // Unsigned subtraction of two readings still gives the right interval across one wrap.
    return static_cast<DWORD>(UptimeMilliseconds());
}

extern "C" ULONGLONG WINAPI GetTickCount64(void)
{
    return UptimeMilliseconds();
}
