/*
 * Reads a file's state with statx and restates it as Windows attributes, size and FILETIME values.
 * Times go through a single 64-bit tick count, which is shifted between the 1601 and 1970 epochs
 * and then split into or joined from the two halves of a FILETIME. The conversion back to POSIX
 * time serves callers that set file times.
 */
#include "FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace WinPort {
namespace {

// Ticks from 1601-01-01 to 1970-01-01.
constexpr long long unixEpochTicks = 116444736000000000LL;
// A tick is 100 nanoseconds.
constexpr long long ticksPerSecond = 10000000LL;

FILETIME FromStatx(const struct statx_timestamp& time)
{
    return FileTimeFromUnix(time.tv_sec, time.tv_nsec);
}

} // namespace

bool QueryFileInfo(int directory, const char* path, int flags, FileInfo& info)
{
    struct statx status {};
    if (::statx(directory, path, flags, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return false;
    info.isDirectory = S_ISDIR(status.stx_mode);
    info.size = info.isDirectory ? 0 : status.stx_size;
    // A file carries the archive mark as every file that Windows creates or changes does (POSIX has
    // no such mark to clear); FILE_ATTRIBUTE_NORMAL would mean that it has been cleared.
    if (info.isDirectory)
        info.attributes = FILE_ATTRIBUTE_DIRECTORY;
    else if (!(status.stx_mode & S_IWUSR))
        info.attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    else
        info.attributes = FILE_ATTRIBUTE_ARCHIVE;
    info.lastWriteTime = FromStatx(status.stx_mtime);
    info.lastAccessTime = FromStatx(status.stx_atime);
    // The mask tells whether the file system supplied a birth time; without that bit the field
    // holds no usable value.
    info.creationTime = (status.stx_mask & STATX_BTIME) ? FromStatx(status.stx_btime) : info.lastWriteTime;
    return true;
}

FILETIME FileTimeFromUnix(long long seconds, long nanoseconds)
{
    // One second and 500 nanoseconds add 10000000 + 5 ticks; a remainder below 100 nanoseconds is
    // dropped.
    const long long ticks = unixEpochTicks + seconds * ticksPerSecond + nanoseconds / 100;
    // Times before 1601 have no unsigned tick count and become 0.
    return FileTimeOfTicks(ticks < 0 ? 0 : static_cast<ULONGLONG>(ticks));
}

timespec UnixFromFileTime(const FILETIME& time)
{
    const long long sinceEpoch = static_cast<long long>(TicksOf(time)) - unixEpochTicks;
    long long seconds = sinceEpoch / ticksPerSecond;
    long long rest = sinceEpoch % ticksPerSecond;
    // Division rounds toward zero, but timespec needs nanoseconds that are not negative. One tick
    // before 1970 gives 0 seconds and a rest of -1, corrected to -1 seconds and 9999999 ticks, or
    // 999999900 nanoseconds.
    if (rest < 0) {
        rest += ticksPerSecond;
        --seconds;
    }
    return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

ULONGLONG TicksOf(const FILETIME& time)
{
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeOfTicks(ULONGLONG ticks)
{
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

} // namespace WinPort
