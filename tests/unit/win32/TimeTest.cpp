// FILETIME <-> SYSTEMTIME and the clocks.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Joins the halves into one count of 100-nanosecond steps since 1601. The cast comes first because
// shifting a 32-bit DWORD by 32 is undefined.
ULONGLONG Ticks(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

TEST(Time, CalendarConversionsBothWays)
{
    struct Case {
        // The fields run year, month, weekday, day, then the time, with Sunday as 0. The 1970 row
        // is 11644473600 seconds after 1601, times 10000000 steps per second.
        SYSTEMTIME time; // wDayOfWeek as FileTimeToSystemTime reports it
        ULONGLONG ticks;
    } cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},                           // Monday
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},       // Thursday
        {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ULL}, // leap day of a 400-year
        {{2024, 2, 4, 29, 12, 0, 0, 0}, 133536816000000000ULL},     // Thursday
        {{2100, 3, 1, 1, 0, 0, 0, 0}, 157520160000000000ULL},       // 2100 is no leap year
    };
    for (const auto& c : cases) {
        FILETIME file{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &file)) << c.time.wYear;
        EXPECT_EQ(Ticks(file), c.ticks) << c.time.wYear;
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&file, &back));
        // The structure is eight WORDs without padding, so comparing bytes covers every field,
        // including the weekday.
        EXPECT_EQ(0, std::memcmp(&back, &c.time, sizeof back))
            << c.time.wYear << "-" << back.wMonth << "-" << back.wDay << " dow " << back.wDayOfWeek;
    }
}

TEST(Time, InvalidCalendarFieldsAreRefused)
{
    // Each row breaks one rule, such as a year before 1601 or 29 February outside a leap year. The
    // weekday stays 0 because the conversion ignores it.
    const SYSTEMTIME invalid[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0}, {2023, 13, 0, 1, 0, 0, 0, 0},   {2023, 2, 0, 29, 0, 0, 0, 0},
        {2023, 4, 0, 31, 0, 0, 0, 0},  {2023, 1, 0, 1, 24, 0, 0, 0},   {2023, 1, 0, 1, 0, 60, 0, 0},
        {2023, 1, 0, 1, 0, 0, 60, 0},  {2023, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const auto& time : invalid) {
        FILETIME file{};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&time, &file))
            << time.wYear << "-" << time.wMonth << "-" << time.wDay;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The low half comes first, so this is 2 to the power of 63, the first value too large to
    // convert.
    FILETIME tooLate{0, 0x80000000};
    SYSTEMTIME out;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &out));
}

TEST(Time, ClocksAgreeAndTicksAdvance)
{
    SYSTEMTIME system;
    GetSystemTime(&system);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SYSTEMTIME fromFile;
    FileTimeToSystemTime(&now, &fromFile);
    // The two clocks are read one after the other, so only the year is compared.
    EXPECT_EQ(system.wYear, fromFile.wYear);
    EXPECT_GE(system.wYear, 2024);
    SYSTEMTIME local;
    GetLocalTime(&local);
    EXPECT_GE(local.wYear, 2024);

    const ULONGLONG before = GetTickCount64();
    Sleep(20);
    EXPECT_GE(GetTickCount64() - before, 20u);
    // GetTickCount is the low 32 bits of the 64-bit count, hence the cast before subtracting.
    EXPECT_EQ(static_cast<DWORD>(GetTickCount64()) - GetTickCount(), 0u);
}
