/*
 * Converts file times, Last-Modified times and the clock to whole seconds, and seconds back to the
 * header that makes a request conditional. File and server times meet in LocalFieldsToSeconds,
 * which gives no value rather than a negative one.
 */
#include "NUReferenceTime.h"

#include <afx.h>

#include <chrono>

namespace NyxWeb::NU {

namespace {

constexpr const wchar_t* DayNames[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
constexpr const wchar_t* MonthNames[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                         L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

} // namespace

std::optional<int64_t> LocalFieldsToSeconds(const SYSTEMTIME& local)
{
    // CTime gives -1 for fields it cannot convert; earlier times are negative too.
    const int64_t seconds = CTime(local).GetTime();
    // 0, the first second of 1970, is still a valid time.
    if (seconds < 0)
        return std::nullopt;
    return seconds;
}

std::optional<int64_t> FileReferenceTime(const NyxUtils::Time& lastWrite)
{
    return LocalFieldsToSeconds(lastWrite.ToSystemTime(NyxUtils::TimeZoneLocal));
}

std::optional<int64_t> LastModifiedSeconds(const SYSTEMTIME& utc)
{
    // In a zone one hour ahead, 12:00 UTC becomes 13:00 in local fields, which CTime then reads as
    // local time and turns back into the seconds of 12:00 UTC.
    const NyxUtils::Time time = NyxUtils::Time::FromSystemTime(utc, NyxUtils::TimeZoneUTC);
    return LocalFieldsToSeconds(time.ToSystemTime(NyxUtils::TimeZoneLocal));
}

NyxStringT<wchar_t> IfModifiedSinceHeader(int64_t seconds)
{
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds(seconds)};
    // For 784111777 the day is number 9075, Sunday 6 November 1994, and the 31777 seconds left
    // over give 08:49:37.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    // The header has a four-digit year, so dates outside 1 to 9999 give an empty string.
    if (!date.ok() || date.year() < year(1) || date.year() > year(9999))
        return {};
    const hh_mm_ss clock{time - day};
    NyxStringT<wchar_t> header;
    // The weekday encoding counts from Sunday as 0, matching DayNames; months count from 1, hence
    // the subtraction.
    header.Format(L"If-Modified-Since: %s, %02u %s %04d %02d:%02d:%02d GMT\r\n",
                  DayNames[weekday(day).c_encoding()], static_cast<unsigned>(date.day()),
                  MonthNames[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return header;
}

int64_t CurrentSeconds()
{
    return CTime::GetCurrentTime().GetTime();
}

} // namespace NyxWeb::NU
