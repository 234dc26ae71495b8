#pragma once
// A ring of bytes between libcurl's write callback and InternetReadFile. It counts as full at
// `limit` bytes, but storage grows only as far as it is used (a small response costs a small
// buffer), and a single write larger than the room left still fits: libcurl hands over what it
// kept while a transfer was paused in one piece.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace WinPort::Internet {

class ByteRing {
  public:
    explicit ByteRing(size_t fullAt) : limit(fullAt) {}

    size_t Size() const { return size; }
    // Room left before the ring counts as full.
    size_t Free() const { return size < limit ? limit - size : 0; }
    void Clear() { head = size = 0; }

    // Appends all of `data`.
    void Write(const char* data, size_t count)
    {
        if (size + count > allocated)
            Grow(std::max({size + count, allocated * 2, kFirstAllocation}));
        size_t tail = (head + size) % allocated;
        size_t first = std::min(count, allocated - tail);
        std::memcpy(storage.get() + tail, data, first);
        std::memcpy(storage.get(), data + first, count - first);
        size += count;
    }
    // Moves up to `count` bytes out; returns how many.
    size_t Read(char* out, size_t count)
    {
        count = std::min(count, size);
        if (count == 0)
            return 0;
        size_t first = std::min(count, allocated - head);
        std::memcpy(out, storage.get() + head, first);
        std::memcpy(out + first, storage.get(), count - first);
        head = (head + count) % allocated;
        size -= count;
        if (size == 0)
            head = 0;
        return count;
    }

  private:
    static constexpr size_t kFirstAllocation = 16 * 1024;

    void Grow(size_t needed)
    {
        // Not value-initialised: every byte is written before it is read.
        std::unique_ptr<char[]> larger(new char[needed]);
        size_t count = Read(larger.get(), size);
        storage = std::move(larger);
        allocated = needed;
        head = 0;
        size = count;
    }

    const size_t limit;
    std::unique_ptr<char[]> storage;
    size_t allocated = 0;
    size_t head = 0;
    size_t size = 0;
};

} // namespace WinPort::Internet
