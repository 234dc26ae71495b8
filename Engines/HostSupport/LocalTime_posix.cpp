// Local wall-clock conversions through the C runtime (TZ decides the zone).
#include "HostPlatform.h"

#include <cerrno>
#include <ctime>

namespace NyxHostPlatform {

bool UtcToLocalSeconds(int64_t utcSeconds, int64_t& localSeconds)
{
    auto t = static_cast<std::time_t>(utcSeconds);
    std::tm fields{};
    if (!localtime_r(&t, &fields))
        return false;
    localSeconds = utcSeconds + fields.tm_gmtoff;
    return true;
}

bool LocalToUtcSeconds(int64_t localSeconds, int64_t& utcSeconds)
{
    auto t = static_cast<std::time_t>(localSeconds);
    std::tm fields{};
    if (!gmtime_r(&t, &fields))
        return false;
    fields.tm_isdst = -1; // let the runtime decide, as mktime-based conversions do
    errno = 0;
    std::time_t utc = mktime(&fields);
    if (utc == static_cast<std::time_t>(-1) && errno != 0)
        return false;
    utcSeconds = utc;
    return true;
}

} // namespace NyxHostPlatform
