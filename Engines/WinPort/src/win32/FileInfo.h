#pragma once
// What the file functions report about a file: attributes, size and times in Windows terms.
#include <windows.h>

#include <ctime>

namespace WinPort {

struct FileInfo {
    DWORD attributes = 0;
    ULONGLONG size = 0;
    FILETIME creationTime{};
    FILETIME lastAccessTime{};
    FILETIME lastWriteTime{};
    bool isDirectory = false;
};

// statx(directory, path, flags); false with errno set on failure. The creation time is the birth
// time where the file system keeps one, else the last write time.
bool QueryFileInfo(int directory, const char* path, int flags, FileInfo& info);

// 100-nanosecond ticks since 1601-01-01 UTC <-> POSIX times.
FILETIME FileTimeFromUnix(long long seconds, long nanoseconds);
timespec UnixFromFileTime(const FILETIME& time);
ULONGLONG TicksOf(const FILETIME& time);
FILETIME FileTimeOfTicks(ULONGLONG ticks);

} // namespace WinPort
