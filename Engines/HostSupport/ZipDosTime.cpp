// MS-DOS date and time fields of a file time, in the local wall clock.
#include "ZipDosTime.h"

#include "NyxTime.h"

namespace Zip {

DosDateTime ToDosDateTime(const FILETIME& fileTime)
{
    SYSTEMTIME local = NyxUtils::Time::FromFileTime(fileTime).ToSystemTime(NyxUtils::TimeZoneLocal);
    if (local.wYear < 1980) // also a time the clock could not convert (all fields zero)
        return {static_cast<uint16_t>((1 << 5) | 1), 0};
    if (local.wYear > 2107)
        return {static_cast<uint16_t>((127 << 9) | (12 << 5) | 31),
                static_cast<uint16_t>((23 << 11) | (59 << 5) | 29)};
    auto date = static_cast<uint16_t>(((local.wYear - 1980) << 9) | (local.wMonth << 5) | local.wDay);
    auto time = static_cast<uint16_t>((local.wHour << 11) | (local.wMinute << 5) | (local.wSecond / 2));
    return {date, time};
}

} // namespace Zip
