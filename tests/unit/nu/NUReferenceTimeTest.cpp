#include "NUReferenceTime.h"

#include <gtest/gtest.h>

#include <clocale>

using NyxWeb::NU::IfModifiedSinceHeader;

TEST(NUReferenceTime, IfModifiedSinceIsAnRfc1123DateInEnglish)
{
    // Whatever the process's locale, day and month names stay English.
    const char* previous = std::setlocale(LC_TIME, "C.UTF-8");
    const struct {
        int64_t seconds;
        const wchar_t* header;
    } cases[] = {
        {0, L"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n"},
        {784111777, L"If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"},
        {951782400, L"If-Modified-Since: Tue, 29 Feb 2000 00:00:00 GMT\r\n"},
        {1798761599, L"If-Modified-Since: Thu, 31 Dec 2026 23:59:59 GMT\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IfModifiedSinceHeader(c.seconds).Std(), c.header) << c.seconds;
    if (previous != nullptr)
        std::setlocale(LC_TIME, previous);
}

TEST(NUReferenceTime, LastModifiedAndFileTimesMeetOnTheSameSeconds)
{
    // 2024-03-10 12:34:56 UTC, a Last-Modified as the server sends it.
    const SYSTEMTIME utc{2024, 3, 0, 10, 12, 34, 56, 789};
    const auto seconds = NyxWeb::NU::LastModifiedSeconds(utc);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_EQ(*seconds, 1710074096);
    // The same instant as a file time gives the same reference time, sub-seconds dropped.
    const auto fileTime = NyxUtils::Time::FromSystemTime(utc, NyxUtils::TimeZoneUTC);
    EXPECT_EQ(NyxWeb::NU::FileReferenceTime(fileTime), seconds);
}

TEST(NUReferenceTime, TimesBefore1970AreNotReferenceTimes)
{
    const SYSTEMTIME utc{1969, 7, 0, 20, 20, 17, 40, 0};
    EXPECT_FALSE(NyxWeb::NU::LastModifiedSeconds(utc).has_value());
}
