// CTime from calendar fields through the runtime's local-time conversion.
#include <afx.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ for one test and restores it.
class TimeZone {
  public:
    explicit TimeZone(const char* zone)
    {
        // The old value is copied into a string before setenv, because the pointer from getenv may
        // no longer be valid once the environment changes.
        if (const char* old = std::getenv("TZ"))
            previous = old, hadPrevious = true;
        setenv("TZ", zone, 1);
        // Makes the C runtime read the new TZ before any conversion is done.
        tzset();
    }
    ~TimeZone()
    {
        // A variable that was not set before is removed rather than set to empty, since the
        // runtime treats these two differently.
        if (hadPrevious)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::string previous;
    bool hadPrevious = false;
};

} // namespace

TEST(AfxTime, FieldsAreLocalTimeWithTheRuntimesDaylightSaving)
{
    // Must be constructed before the first CTime. The rule string gives UTC+1, and UTC+2 from the
    // last Sunday of March to the last Sunday of October.
    TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        // The order is year, month, day of week, day, hour, minute, second, milliseconds. The day
        // of week is left 0 even where it does not match the date. Noon in January is 11:00 UTC
        // and noon in July is 10:00 UTC.
        SYSTEMTIME fields;
        __time64_t expected;
    } cases[] = {
        {{2024, 1, 0, 15, 12, 0, 0, 0}, 1705316400},     // winter: UTC+1
        {{2024, 7, 0, 15, 12, 0, 0, 0}, 1721037600},     // summer: UTC+2
        {{1970, 1, 0, 1, 1, 0, 0, 0}, 0},                // the epoch, local
        {{2024, 2, 0, 29, 23, 59, 59, 999}, 1709247599}, // milliseconds are dropped
    };
    for (const auto& c : cases) {
        const CTime time(c.fields);
        EXPECT_EQ(time.GetTime(), c.expected) << c.fields.wYear << "-" << c.fields.wMonth;
        // Converts back to local fields, so an error in the daylight saving offset would show in
        // the hour.
        SYSTEMTIME back{};
        ASSERT_TRUE(time.GetAsSystemTime(back));
        EXPECT_EQ(back.wHour, c.fields.wHour);
        EXPECT_EQ(back.wDay, c.fields.wDay);
    }
    const CTime summer(2024, 7, 15, 12, 0, 0);
    EXPECT_EQ(summer.GetYear(), 2024);
    EXPECT_EQ(summer.GetMonth(), 7);
    EXPECT_EQ(summer.GetDay(), 15);
    EXPECT_EQ(summer.GetHour(), 12);
    // Days count from 1 for Sunday.
    EXPECT_EQ(summer.GetDayOfWeek(), 2); // a Monday
    EXPECT_LT(CTime(2024, 1, 1, 0, 0, 0), summer);
}

TEST(AfxTime, OutOfRangeFieldsGiveTheInvalidTime)
{
    // Each row puts one field out of range: year 1899, month 13, day 32, hour 24, minute 60 and
    // month 0. None of them may roll over into a neighbouring valid date.
    const SYSTEMTIME invalid[] = {{1899, 12, 0, 31, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0},
                                  {2024, 1, 0, 32, 0, 0, 0, 0},  {2024, 1, 0, 1, 24, 0, 0, 0},
                                  {2024, 1, 0, 1, 0, 60, 0, 0},  {2024, 0, 0, 1, 0, 0, 0, 0}};
    for (const auto& fields : invalid)
        EXPECT_EQ(CTime(fields).GetTime(), -1) << fields.wYear << "-" << fields.wMonth << "-" << fields.wDay;
    const __time64_t now = CTime::GetCurrentTime().GetTime();
    EXPECT_LE(now - std::time(nullptr), 1);
}
