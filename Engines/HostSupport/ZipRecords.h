#pragma once
// The records of a zip archive, as bytes: local header, data descriptor, central directory header
// and the end records, with their Zip64 forms.
#include <cstdint>
#include <string>

namespace Zip {

constexpr uint32_t Limit32 = 0xFFFFFFFFu;
constexpr uint16_t Limit16 = 0xFFFFu;
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;

struct Entry {
    std::string name; // UTF-8, '/' between folders
    uint16_t method = MethodDeflated;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t offset = 0; // of the local header, from the start of the stream
    // Chosen before the data is written: the sizes may pass 4 GiB, so the local header carries the
    // Zip64 sizes and the descriptor 8-byte sizes.
    bool zip64Sizes = false;
};

// Sizes are not known when the local header goes out: they follow the data in the descriptor.
std::string LocalHeader(const Entry& entry);
std::string DataDescriptor(const Entry& entry);
std::string CentralHeader(const Entry& entry);
// The end of the archive; Zip64 end records come first when a count, size or offset needs them.
std::string EndRecords(uint64_t entries, uint64_t directoryOffset, uint64_t directorySize);

} // namespace Zip
