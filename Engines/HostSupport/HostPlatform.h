#pragma once
// The few services of the operating system that the host support needs and that differ between
// platforms. Only the *_posix.cpp files implement them, so another platform swaps just those.
#include "NyxString.h"
#include "NyxTime.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace NyxHostPlatform {

// Fills the buffer from the kernel's random generator; false when it cannot.
bool FillRandom(void* buffer, size_t size);

// Local wall-clock seconds for a UTC instant ("as if UTC": the local offset added), and back. The way
// back decides daylight saving as the C runtime's mktime does. False when out of the runtime's range.
bool UtcToLocalSeconds(int64_t utcSeconds, int64_t& localSeconds);
bool LocalToUtcSeconds(int64_t localSeconds, int64_t& utcSeconds);

void SetCurrentThreadName(const char* name);

struct DirectoryEntry {
    NyxStringT<wchar_t> name;
    bool directory = false;
    uint64_t size = 0;
    NyxUtils::Time written;
};

// The entries of one folder other than "." and "..", in the file system's order; false when the
// folder cannot be read.
bool ListFolder(NyxStringViewT<wchar_t> folder, std::vector<DirectoryEntry>& entries);
// The entry at a path (its name is the path's last component); false when there is none.
bool StatPath(NyxStringViewT<wchar_t> path, DirectoryEntry& entry);
bool DeleteFilePath(NyxStringViewT<wchar_t> path);
// A regular file at the path itself, a link not followed.
bool IsRegularFilePath(NyxStringViewT<wchar_t> path);

} // namespace NyxHostPlatform
