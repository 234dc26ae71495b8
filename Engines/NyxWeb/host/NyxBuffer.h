#pragma once
// NyxUtils::Memory::Buffer: a growable byte buffer with value semantics.
//
// Choices made here:
// - Append(data, size, count) follows fwrite's convention: count items of size bytes each, so
//   Append(data, n, 1) adds n bytes.
// - AppendFrom's second argument, when not null, receives the number of bytes appended; the result
//   is false when a read failed, and the bytes appended before the failure stay.
#include "NyxStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace NyxUtils::Memory {

class Buffer {
  public:
    explicit Buffer(size_t capacity = 0);

    void Append(const void* data, size_t size, size_t count = 1);
    bool AppendFrom(Stream stream, uint64_t* appended = nullptr);

    const uint8_t* GetData() const { return bytes.data(); }
    uint8_t* GetData() { return bytes.data(); }
    size_t GetSize() const { return bytes.size(); }
    size_t GetCapacity() const { return bytes.capacity(); }
    bool IsEmpty() const { return bytes.empty(); }
    const std::vector<uint8_t>& GetBytes() const { return bytes; }

    void Reserve(size_t capacity) { bytes.reserve(capacity); }
    // New bytes are zero.
    void Resize(size_t size) { bytes.resize(size); }
    void Clear() { bytes.clear(); }

    friend bool operator==(const Buffer& a, const Buffer& b) { return a.bytes == b.bytes; }

  private:
    std::vector<uint8_t> bytes;
};

} // namespace NyxUtils::Memory
