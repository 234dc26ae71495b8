// NyxUtils::Time in UTC and in a fixed local zone, and the fixed clock for tests.
#include <NyxTime.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using NyxUtils::Time;
using NyxUtils::TimeZoneLocal;
using NyxUtils::TimeZoneUTC;

SYSTEMTIME Fields(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0)
{
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    st.wMilliseconds = ms;
    return st;
}

void ExpectFields(const SYSTEMTIME& st, const SYSTEMTIME& expected, WORD dayOfWeek)
{
    EXPECT_EQ(st.wYear, expected.wYear);
    EXPECT_EQ(st.wMonth, expected.wMonth);
    EXPECT_EQ(st.wDay, expected.wDay);
    EXPECT_EQ(st.wHour, expected.wHour);
    EXPECT_EQ(st.wMinute, expected.wMinute);
    EXPECT_EQ(st.wSecond, expected.wSecond);
    EXPECT_EQ(st.wMilliseconds, expected.wMilliseconds);
    EXPECT_EQ(st.wDayOfWeek, dayOfWeek);
}

// Central European time with its daylight-saving rule, spelled out so no zone database is needed.
class CentralEuropeanZone : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const char* old = std::getenv("TZ");
        hadZone = old != nullptr;
        if (old)
            previous = old;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override
    {
        if (hadZone)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool hadZone = false;
    std::string previous;
};

TEST(TimeUtc, CalendarFieldsAndPosixSeconds)
{
    struct Case {
        std::time_t seconds;
        SYSTEMTIME fields;
        WORD dayOfWeek;
    };
    const Case cases[] = {
        {0, Fields(1970, 1, 1), 4},
        {1709210096, Fields(2024, 2, 29, 12, 34, 56), 4},
        {-1, Fields(1969, 12, 31, 23, 59, 59), 3},
        {-2203891200, Fields(1900, 3, 1), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        Time t = Time::FromTimeT(c.seconds);
        EXPECT_EQ(t.ToTimeT(TimeZoneUTC), c.seconds);
        ExpectFields(t.ToSystemTime(TimeZoneUTC), c.fields, c.dayOfWeek);
        EXPECT_EQ(Time::FromSystemTime(c.fields, TimeZoneUTC), t);
    }
}

TEST(TimeUtc, MillisecondsSurviveAndBadFieldsGiveTheZeroTime)
{
    Time t = Time::FromSystemTime(Fields(2024, 2, 29, 12, 34, 56, 789), TimeZoneUTC);
    EXPECT_EQ(t.ToSystemTime(TimeZoneUTC).wMilliseconds, 789);
    EXPECT_EQ(t.ToTimeT(TimeZoneUTC), 1709210096) << "sub-second parts are dropped";
    EXPECT_EQ(Time::FromFileTime(t.ToFileTime()), t);

    for (const SYSTEMTIME& bad :
         {Fields(2023, 2, 29), Fields(2024, 13, 1), Fields(2024, 4, 31), Fields(2024, 1, 0),
          Fields(2024, 1, 1, 24), Fields(2024, 1, 1, 0, 60), Fields(1600, 12, 31)})
        EXPECT_TRUE(Time::FromSystemTime(bad, TimeZoneUTC).IsZero())
            << bad.wYear << "-" << bad.wMonth << "-" << bad.wDay;
    EXPECT_TRUE(Time().IsZero());
}

TEST_F(CentralEuropeanZone, LocalFieldsFollowDaylightSaving)
{
    Time summer = Time::FromTimeT(1719835200); // 2024-07-01 12:00 UTC
    Time winter = Time::FromTimeT(1705320000); // 2024-01-15 12:00 UTC
    ExpectFields(summer.ToSystemTime(TimeZoneLocal), Fields(2024, 7, 1, 14), 1);
    ExpectFields(winter.ToSystemTime(TimeZoneLocal), Fields(2024, 1, 15, 13), 1);
    EXPECT_EQ(summer.ToTimeT(TimeZoneLocal), 1719835200 + 7200);
    EXPECT_EQ(Time::FromSystemTime(Fields(2024, 7, 1, 14), TimeZoneLocal), summer);
    EXPECT_EQ(Time::FromSystemTime(Fields(2024, 1, 15, 13), TimeZoneLocal), winter);
}

TEST_F(CentralEuropeanZone, LocalFieldsAgreeWithTheRuntimesMktime)
{
    // A download compares a file time turned into local fields and back through mktime.
    Time t = Time::FromTimeT(1719835200) + NyxUtils::TimeDelta::FromMilliseconds(250);
    SYSTEMTIME local = t.ToSystemTime(TimeZoneLocal);
    std::tm fields{};
    fields.tm_year = local.wYear - 1900;
    fields.tm_mon = local.wMonth - 1;
    fields.tm_mday = local.wDay;
    fields.tm_hour = local.wHour;
    fields.tm_min = local.wMinute;
    fields.tm_sec = local.wSecond;
    fields.tm_isdst = -1;
    EXPECT_EQ(mktime(&fields), t.ToTimeT(TimeZoneUTC));
    // And a UTC header time through both conversions.
    Time header = Time::FromSystemTime(Fields(2024, 1, 15, 12), TimeZoneUTC);
    ExpectFields(header.ToSystemTime(TimeZoneLocal), Fields(2024, 1, 15, 13), 1);
}

TEST(TimeNow, FollowsTheClockUntilFixedForTests)
{
    // The clock Time::Now reads: std::time may read a coarser one, a tick behind it at a second's
    // turn.
    auto clockSeconds = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    std::time_t before = clockSeconds();
    std::time_t now = Time::Now().ToTimeT(TimeZoneUTC);
    EXPECT_GE(now, before);
    EXPECT_LE(now, clockSeconds());

    Time::SetNowForTests(Time::FromTimeT(1700000000));
    EXPECT_EQ(Time::Now().ToTimeT(TimeZoneUTC), 1700000000);
    EXPECT_EQ(Time::Now(), Time::Now());
    Time::SetNowForTests(Time());
    EXPECT_GE(Time::Now().ToTimeT(TimeZoneUTC), before);
}

} // namespace
