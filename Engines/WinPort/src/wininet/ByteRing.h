#pragma once
// A ring of bytes between libcurl's write callback and InternetReadFile. The storage is taken on the
// first write, so a response that is never read costs nothing. It holds `capacity` bytes; a write
// larger than the room left grows it (libcurl hands over a paused transfer's bytes in one piece).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace WinPort::Internet {

class ByteRing {
  public:
    explicit ByteRing(size_t initialCapacity) : capacity(initialCapacity) {}

    size_t Size() const { return size; }
    size_t Free() const { return capacity - size; }
    void Clear() { head = size = 0; }

    // Appends all of `data`.
    void Write(const char* data, size_t count)
    {
        if (count > Free())
            Grow(size + count);
        if (!storage)
            storage = std::make_unique<char[]>(capacity);
        size_t tail = (head + size) % capacity;
        size_t first = std::min(count, capacity - tail);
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
        size_t first = std::min(count, capacity - head);
        std::memcpy(out, storage.get() + head, first);
        std::memcpy(out + first, storage.get(), count - first);
        head = (head + count) % capacity;
        size -= count;
        if (size == 0)
            head = 0;
        return count;
    }

  private:
    void Grow(size_t needed)
    {
        auto larger = std::make_unique<char[]>(needed);
        size_t count = size;
        if (storage)
            Read(larger.get(), count);
        storage = std::move(larger);
        capacity = needed;
        head = 0;
        size = count;
    }

    size_t capacity;
    std::unique_ptr<char[]> storage;
    size_t head = 0;
    size_t size = 0;
};

} // namespace WinPort::Internet
