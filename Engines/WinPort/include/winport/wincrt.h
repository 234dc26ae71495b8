/*
 * Inline wrappers that pass each call to its POSIX or standard C counterpart, converting time
 * types and error results on the way.
 */
#pragma once
// The few C runtime names of the Windows toolchain that Windows code uses beside the Win32 API:
// 64-bit time functions, case-insensitive comparisons, _countof.
#include <strings.h>

#include <cstdint>
#include <ctime>
#include <cwchar>

typedef int errno_t;
typedef int64_t __time64_t;

#ifndef _countof
// Counts elements, not bytes, and needs a real array: a pointer would compile and give a wrong
// count.
#define _countof(array) (sizeof(array) / sizeof((array)[0]))
#endif

inline __time64_t _time64(__time64_t* destination)
{
    const __time64_t now = static_cast<__time64_t>(std::time(nullptr));
    if (destination)
        *destination = now;
    return now;
}

inline __time64_t _mktime64(struct tm* local)
{
    // mktime also normalises the caller's struct in place, and returns -1 for a time it cannot
    // represent.
    return static_cast<__time64_t>(std::mktime(local));
}

// The result comes first, the reverse of localtime_r, and success is 0. Neither pointer may be
// null.
inline errno_t _localtime64_s(struct tm* result, const __time64_t* time)
{
    const time_t value = static_cast<time_t>(*time);
    return localtime_r(&value, result) ? 0 : 22; // EINVAL
}

inline errno_t _gmtime64_s(struct tm* result, const __time64_t* time)
{
    const time_t value = static_cast<time_t>(*time);
    return gmtime_r(&value, result) ? 0 : 22; // EINVAL
}

inline int _wcsicmp(const wchar_t* a, const wchar_t* b)
{
    return wcscasecmp(a, b);
}
inline int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count)
{
    return wcsncasecmp(a, b, count);
}
inline int _stricmp(const char* a, const char* b)
{
    return strcasecmp(a, b);
}
inline int _strnicmp(const char* a, const char* b, size_t count)
{
    return strncasecmp(a, b, count);
}
