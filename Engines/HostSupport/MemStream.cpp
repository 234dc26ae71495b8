// Memory streams: over a private, growable copy, or read-only over a caller's vector in place.
#include "MemStreamInPlace.h"
#include "NyxBuffer.h"
#include "NyxStream.h"
#include "StreamChecks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace NyxUtils {

namespace {

// Implements a seekable stream over a byte vector in two modes: a private copy that can be written
// and grown, or a caller's vector that is only read. Reads, seeks and Stat go through `bytes`,
// whichever vector that is, while writes and resizing touch only `own`. The factory functions
// choose the mode, and all operations share one position, which may lie past the end.
class MemoryStream final : public StreamBase {
  public:
    // `bytes` points into this same object, so a memberwise copy of the stream would still read
    // the original's vector.
    explicit MemoryStream(std::vector<uint8_t> copy) : own(std::move(copy)), bytes(&own), writable(true) {}
    // A tag that keeps the two vector constructors apart, so that wrapping in place cannot
    // silently become copying.
    struct InPlace {};
    MemoryStream(InPlace, const std::vector<uint8_t>& reference) : bytes(&reference), writable(false) {}

    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        if (!buffer && size)
            return STG_E_INVALIDPOINTER;
        // The test avoids an unsigned underflow when the position is past the end. With 10 bytes,
        // position 15 gives 0 available, and a request for 8 at position 7 gets 3.
        uint64_t available = position < bytes->size() ? bytes->size() - position : 0;
        ULONG count = static_cast<ULONG>(std::min<uint64_t>(size, available));
        if (count)
            std::memcpy(buffer, bytes->data() + position, count);
        position += count;
        if (read)
            *read = count;
        // A short or empty read is still S_OK, so the end shows only in the count.
        return S_OK;
    }

    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override
    {
        if (HRESULT refused = CheckWrite(buffer, size, written, writable); FAILED(refused))
            return refused;
        // Seek keeps the position within INT64_MAX, so adding a 32-bit size cannot wrap.
        if (position + size > own.max_size())
            return STG_E_MEDIUMFULL;
        size_t end = static_cast<size_t>(position) + size;
        // Growing fills any gap with zeros: 2 bytes written at position 10 of a 4-byte stream make
        // 12 bytes, with 4 to 9 zero. A failed resize leaves the position alone.
        if (end > own.size() && !Resize(end))
            return STG_E_MEDIUMFULL;
        if (size)
            std::memcpy(own.data() + position, buffer, size);
        position = end;
        if (written)
            *written = size;
        return S_OK;
    }

    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        int64_t base;
        switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<int64_t>(position);
            break;
        case STREAM_SEEK_END:
            base = static_cast<int64_t>(bytes->size());
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        // The base is not negative, so neither bound overflows, unlike adding first and testing
        // after. From base 10, a move of -10 reaches 0 and -11 is refused; moving past the end is
        // allowed.
        if (move.QuadPart < -base || move.QuadPart > INT64_MAX - base)
            return STG_E_INVALIDFUNCTION;
        position = static_cast<uint64_t>(base + move.QuadPart);
        if (newPosition)
            newPosition->QuadPart = position;
        return S_OK;
    }

    STDMETHODIMP SetSize(ULARGE_INTEGER size) override
    {
        if (!writable)
            return STG_E_ACCESSDENIED;
        // The position is not moved, so after shrinking it may lie past the end, where Read
        // returns nothing.
        return size.QuadPart <= own.max_size() && Resize(static_cast<size_t>(size.QuadPart))
                   ? S_OK
                   : STG_E_MEDIUMFULL;
    }

    STDMETHODIMP Commit(DWORD) override { return writable ? S_OK : STG_E_ACCESSDENIED; }

    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override
    {
        HRESULT result = StreamBase::Stat(stat, flags);
        if (FAILED(result))
            return result;
        stat->cbSize.QuadPart = bytes->size();
        stat->grfMode = writable ? STGM_READWRITE : STGM_READ;
        return result;
    }

    bool IsSeekable() const override { return true; }

    // Appends the bytes from the position to the end to `target`, then moves the position there.
    void AppendRemainingTo(std::vector<uint8_t>& target)
    {
        if (position < bytes->size()) {
            target.insert(target.end(), bytes->begin() + static_cast<std::ptrdiff_t>(position), bytes->end());
            position = bytes->size();
        }
    }

  private:
    // Resizes the private copy; a size memory cannot hold is a failure, not an exception.
    bool Resize(size_t size)
    {
        try {
            own.resize(size);
            return true;
        } catch (const std::bad_alloc&) {
            // Only bad_alloc is caught. A size above max_size would throw length_error instead, so
            // callers must compare with max_size first, as Write and SetSize do.
            return false;
        }
    }

    std::vector<uint8_t> own;
    // Either `own` or the caller's vector, which must then outlive the stream.
    const std::vector<uint8_t>* bytes;
    const bool writable;
    uint64_t position = 0;
};

Stream Wrap(MemoryStream* stream)
{
    Stream handle;
    handle.Attach(stream);
    return handle;
}

} // namespace

bool AppendMemStreamInPlace(IStream* stream, std::vector<uint8_t>& target)
{
    auto* memory = dynamic_cast<MemoryStream*>(stream);
    if (!memory)
        return false;
    memory->AppendRemainingTo(target);
    return true;
}

Stream MemStream::Create()
{
    return Wrap(new MemoryStream(std::vector<uint8_t>()));
}

Stream MemStream::OpenOnCopy(const void* data, uint64_t size)
{
    const auto* first = static_cast<const uint8_t*>(data);
    // With size 0 the pointer is not used, so it may be null.
    return Wrap(new MemoryStream(size ? std::vector<uint8_t>(first, first + size) : std::vector<uint8_t>()));
}

Stream MemStream::OpenOnCopy(const Memory::Buffer& buffer)
{
    return Wrap(new MemoryStream(buffer.GetBytes()));
}

Stream MemStream::OpenOnRef(const std::vector<uint8_t>& data)
{
    return Wrap(new MemoryStream(MemoryStream::InPlace{}, data));
}

} // namespace NyxUtils
