// CTime: calendar fields through the C runtime's local-time conversion.
#include <afx.h>

namespace {

bool InRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

// One local calendar field plus an offset; -1 for a time the runtime cannot convert.
int LocalField(const CTime& time, int tm::*field, int offset)
{
    struct tm local {};
    return time.GetLocalTm(&local) ? local.*field + offset : -1;
}

} // namespace

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int daylightSaving)
{
    // The ranges are checked first because the runtime would carry a bad field over, turning month
    // 13 into January of the next year. Days are checked only against 31, so 31 April passes and
    // becomes 1 May.
    if (year < 1900 || !InRange(month, 1, 12) || !InRange(day, 1, 31) || !InRange(hour, 0, 23) ||
        !InRange(minute, 0, 59) || !InRange(second, 0, 59)) {
        // The same value _mktime64 returns on failure, so a refused field and a failed conversion
        // look alike to callers.
        m_time = -1;
        return;
    }
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Positive means daylight time, zero standard time, and a negative value lets the runtime
    // decide for that date.
    local.tm_isdst = daylightSaving;
    m_time = _mktime64(&local);
}

// The milliseconds and the day of the week in the structure are ignored; the runtime works out the
// weekday from the date.
CTime::CTime(const SYSTEMTIME& time, int daylightSaving)
    : CTime(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, daylightSaving)
{
}

CTime CTime::GetCurrentTime()
{
    return CTime(_time64(nullptr));
}

bool CTime::GetLocalTm(struct tm* local) const
{
    return local && _localtime64_s(local, &m_time) == 0;
}

bool CTime::GetGmtTm(struct tm* utc) const
{
    return utc && _gmtime64_s(utc, &m_time) == 0;
}

BOOL CTime::GetAsSystemTime(SYSTEMTIME& time) const
{
    struct tm local {};
    // On failure the caller's structure is left untouched.
    if (!GetLocalTm(&local))
        return FALSE;
    time.wYear = static_cast<WORD>(local.tm_year + 1900);
    time.wMonth = static_cast<WORD>(local.tm_mon + 1);
    // Both structures count Sunday as 0, so no offset is needed here, unlike in GetDayOfWeek.
    time.wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time.wDay = static_cast<WORD>(local.tm_mday);
    time.wHour = static_cast<WORD>(local.tm_hour);
    time.wMinute = static_cast<WORD>(local.tm_min);
    time.wSecond = static_cast<WORD>(local.tm_sec);
    time.wMilliseconds = 0;
    return TRUE;
}

int CTime::GetYear() const
{
    // tm_year counts from 1900: 2024 is held as 124, and 124 + 1900 gives it back.
    return LocalField(*this, &tm::tm_year, 1900);
}
int CTime::GetMonth() const
{
    return LocalField(*this, &tm::tm_mon, 1);
}
int CTime::GetDay() const
{
    return LocalField(*this, &tm::tm_mday, 0);
}
int CTime::GetHour() const
{
    return LocalField(*this, &tm::tm_hour, 0);
}
int CTime::GetMinute() const
{
    return LocalField(*this, &tm::tm_min, 0);
}
int CTime::GetSecond() const
{
    return LocalField(*this, &tm::tm_sec, 0);
}
int CTime::GetDayOfWeek() const
{
    // Sunday is 1 and Saturday 7, one more than tm_wday.
    return LocalField(*this, &tm::tm_wday, 1);
}
