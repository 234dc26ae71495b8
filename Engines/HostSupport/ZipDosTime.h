#pragma once
// The MS-DOS date and time of zip entries, in local time as archivers show them.
#include <windows.h>

#include <cstdint>

namespace Zip {

struct DosDateTime {
    uint16_t date;
    uint16_t time;
};

// The format holds 1980 to 2107; times outside are clamped to its first or last second.
DosDateTime ToDosDateTime(const FILETIME& time);

} // namespace Zip
