/*
 * Checks that a thread neither sees the last error set by another thread nor changes it for that
 * thread.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

TEST(LastError, IsPerThread)
{
    SetLastError(ERROR_CANCELLED);
    DWORD seenOnOther = 1;
    std::thread([&] {
        seenOnOther = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(seenOnOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
}
