// Local wall-clock conversions through the C runtime's 64-bit time functions (the system's zone).
#include "HostPlatform.h"

#include <ctime>

namespace NyxHostPlatform {

bool UtcToLocalSeconds(int64_t utcSeconds, int64_t& localSeconds)
{
    const __time64_t t = utcSeconds;
    std::tm fields{};
    if (_localtime64_s(&fields, &t) != 0)
        return false;
    const __time64_t asIfUtc = _mkgmtime64(&fields);
    if (asIfUtc == -1)
        return false;
    localSeconds = asIfUtc;
    return true;
}

bool LocalToUtcSeconds(int64_t localSeconds, int64_t& utcSeconds)
{
    const __time64_t t = localSeconds;
    std::tm fields{};
    if (_gmtime64_s(&fields, &t) != 0)
        return false;
    fields.tm_isdst = -1; // let the runtime decide, as mktime-based conversions do
    const __time64_t utc = _mktime64(&fields);
    if (utc == -1)
        return false;
    utcSeconds = utc;
    return true;
}

} // namespace NyxHostPlatform
