// Zip records in the byte layout of the zip format (little-endian fields).
#include "ZipRecords.h"

namespace Zip {

namespace {

constexpr uint32_t LocalSignature = 0x04034b50;
constexpr uint32_t DescriptorSignature = 0x08074b50;
constexpr uint32_t CentralSignature = 0x02014b50;
constexpr uint32_t Zip64EndSignature = 0x06064b50;
constexpr uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr uint32_t EndSignature = 0x06054b50;
constexpr uint16_t Zip64ExtraTag = 0x0001;
constexpr uint16_t VersionPlain = 20;
constexpr uint16_t VersionZip64 = 45;
// Made on a Unix-like host: external attributes hold the file mode in their high half.
constexpr uint16_t MadeBy = (3 << 8) | VersionZip64;
constexpr uint32_t RegularFileMode = 0100644;
constexpr uint16_t FlagDescriptor = 1 << 3;
constexpr uint16_t FlagUtf8 = 1 << 11;

// Appends fields to one string and returns itself, so a record is written as a chain of calls in
// its on-disk order.
class Bytes {
  public:
    Bytes& U16(uint16_t v) { return Put(v, 2); }
    Bytes& U32(uint32_t v) { return Put(v, 4); }
    Bytes& U64(uint64_t v) { return Put(v, 8); }
    Bytes& Text(const std::string& s)
    {
        out += s;
        return *this;
    }
    std::string& Result() { return out; }

  private:
    // Lowest byte first, whatever the host's byte order: 0x04034b50 goes out as 50 4B 03 04.
    Bytes& Put(uint64_t v, int size)
    {
        for (int i = 0; i < size; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    std::string out;
};

bool IsAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

uint16_t Flags(const Entry& e)
{
    // The descriptor bit is set for each entry, as CRC and sizes follow the data; the UTF-8 bit
    // only when the name has a non-ASCII byte.
    return FlagDescriptor | (IsAscii(e.name) ? 0 : FlagUtf8);
}

uint32_t Field32(uint64_t value, bool forceZip64)
{
    // 0xFFFFFFFF itself marks a value held in the Zip64 extra, so a value of exactly that size
    // must move there too.
    return forceZip64 || value >= Limit32 ? Limit32 : uint32_t(value);
}

} // namespace

std::string LocalHeader(const Entry& e)
{
    Bytes b;
    b.U32(LocalSignature).U16(e.zip64Sizes ? VersionZip64 : VersionPlain).U16(Flags(e)).U16(e.method);
    b.U16(e.dosTime).U16(e.dosDate).U32(0);
    uint32_t sizes = e.zip64Sizes ? Limit32 : 0;
    // The extra's 20 bytes are a 2-byte tag, a 2-byte length and two 8-byte sizes, zero until the
    // descriptor gives them.
    b.U32(sizes).U32(sizes).U16(static_cast<uint16_t>(e.name.size())).U16(e.zip64Sizes ? 20 : 0).Text(e.name);
    if (e.zip64Sizes)
        b.U16(Zip64ExtraTag).U16(16).U64(0).U64(0);
    return std::move(b.Result());
}

std::string DataDescriptor(const Entry& e)
{
    Bytes b;
    b.U32(DescriptorSignature).U32(e.crc);
    // Must follow the same flag as the local header: the descriptor does not state its own width,
    // so a reader relies on the header for it.
    if (e.zip64Sizes)
        b.U64(e.compressedSize).U64(e.size);
    else
        b.U32(static_cast<uint32_t>(e.compressedSize)).U32(static_cast<uint32_t>(e.size));
    return std::move(b.Result());
}

std::string CentralHeader(const Entry& e)
{
    // The Zip64 extra holds, in this order, exactly the fields whose 32-bit slot says 0xFFFFFFFF.
    uint32_t size = Field32(e.size, e.zip64Sizes);
    uint32_t compressed = Field32(e.compressedSize, e.zip64Sizes);
    uint32_t offset = Field32(e.offset, false);
    Bytes extra;
    // Tests the slot, not the flag: forced sizes go in however small, and a large offset alone
    // makes an 8-byte extra.
    if (size == Limit32)
        extra.U64(e.size);
    if (compressed == Limit32)
        extra.U64(e.compressedSize);
    if (offset == Limit32)
        extra.U64(e.offset);
    std::string& zip64 = extra.Result();
    bool needsZip64 = !zip64.empty();

    Bytes b;
    b.U32(CentralSignature).U16(MadeBy).U16(needsZip64 ? VersionZip64 : VersionPlain).U16(Flags(e));
    b.U16(e.method).U16(e.dosTime).U16(e.dosDate).U32(e.crc).U32(compressed).U32(size);
    // The 4 added bytes are the extra's tag and length: with all three values it takes 24 + 4 =
    // 28.
    b.U16(static_cast<uint16_t>(e.name.size())).U16(static_cast<uint16_t>(needsZip64 ? zip64.size() + 4 : 0));
    b.U16(0).U16(0).U16(0).U32(RegularFileMode << 16).U32(offset).Text(e.name);
    if (needsZip64)
        b.U16(Zip64ExtraTag).U16(static_cast<uint16_t>(zip64.size())).Text(zip64);
    return std::move(b.Result());
}

std::string EndRecords(uint64_t entries, uint64_t directoryOffset, uint64_t directorySize)
{
    bool zip64 = entries >= Limit16 || directoryOffset >= Limit32 || directorySize >= Limit32;
    Bytes b;
    if (zip64) {
        // The Zip64 end record directly follows the directory, so it starts where the directory
        // ends.
        uint64_t zip64EndOffset = directoryOffset + directorySize;
        // 44 counts the record's bytes after this size field: 2 + 2 + 4 + 4 and four 8-byte
        // values.
        b.U32(Zip64EndSignature).U64(44).U16(MadeBy).U16(VersionZip64).U32(0).U32(0);
        b.U64(entries).U64(entries).U64(directorySize).U64(directoryOffset);
        b.U32(Zip64LocatorSignature).U32(0).U64(zip64EndOffset).U32(1);
    }
    // The plain end record is written in both cases; a field at its maximum sends the reader to
    // the Zip64 record.
    uint16_t count = entries >= Limit16 ? Limit16 : static_cast<uint16_t>(entries);
    b.U32(EndSignature).U16(0).U16(0).U16(count).U16(count);
    b.U32(Field32(directorySize, false)).U32(Field32(directoryOffset, false)).U16(0);
    return std::move(b.Result());
}

} // namespace Zip
