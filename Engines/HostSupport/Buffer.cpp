// NyxUtils::Memory::Buffer: appending bytes and whole streams.
#include "NyxBuffer.h"

#include "MemStreamInPlace.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace NyxUtils::Memory {

namespace {

constexpr size_t ReadPiece = 64 * 1024;
// The most fresh room made (and zeroed) for one read: small enough that the zeroed bytes are still
// in the processor's cache when the read overwrites them.
constexpr size_t MaxReadPiece = 256 * 1024;
// A stream's announced size is only a hint: never reserve more than this on its word alone, so a
// wrong or hostile size costs nothing until the bytes really arrive.
constexpr uint64_t MaxTrustedReserve = 16 * 1024 * 1024;

// Reads the stream to its end onto `bytes`; false when a read failed (what came before it stays).
bool AppendByReads(const Stream& stream, std::vector<uint8_t>& bytes)
{
    const uint64_t hint = std::min(stream.GetRemainingSize(), MaxTrustedReserve);
    bytes.reserve(bytes.size() + static_cast<size_t>(hint));
    for (;;) {
        const size_t used = bytes.size();
        // Read straight into the spare room, in pieces of the cache's size while room is left.
        const size_t piece = std::clamp(bytes.capacity() - used, ReadPiece, MaxReadPiece);
        bytes.resize(used + piece);
        uint64_t read = 0;
        const bool ok = stream.Read(bytes.data() + used, piece, read);
        bytes.resize(used + static_cast<size_t>(read));
        if (!ok || read == 0)
            return ok;
    }
}

} // namespace

Buffer::Buffer(size_t capacity)
{
    bytes.reserve(capacity);
}

void Buffer::Append(const void* data, size_t size, size_t count)
{
    if (count && size > std::numeric_limits<size_t>::max() / count)
        throw std::length_error("Buffer::Append: size overflows");
    size_t total = size * count;
    if (!total)
        return;
    if (!data)
        throw std::invalid_argument("Buffer::Append: no bytes to append from");
    const auto* first = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + total);
}

bool Buffer::AppendFrom(Stream stream, uint64_t* appended)
{
    const size_t start = bytes.size();
    // A memory stream's bytes are copied as they lie; any other stream is read into fresh room.
    const bool ok = stream && (AppendMemStreamInPlace(stream.Get(), bytes) || AppendByReads(stream, bytes));
    if (appended)
        *appended = bytes.size() - start;
    return ok;
}

} // namespace NyxUtils::Memory
