// NyxUtils::Stream: the reference-counted handle and its conveniences over IStream.
#include "NyxStream.h"

#include <algorithm>
#include <utility>

namespace NyxUtils {

namespace {

// One IStream call moves at most this many bytes (its counts are 32-bit).
constexpr uint64_t MaxPiece = 0x80000000u;

} // namespace

Stream::Stream(IStream* s) : stream(s)
{
    if (stream)
        stream->AddRef();
}

Stream::Stream(const Stream& other) : Stream(other.stream) {}

Stream::Stream(Stream&& other) noexcept : stream(std::exchange(other.stream, nullptr)) {}

Stream& Stream::operator=(const Stream& other)
{
    Stream copy(other);
    std::swap(stream, copy.stream);
    return *this;
}

Stream& Stream::operator=(Stream&& other) noexcept
{
    if (this != &other) {
        Release();
        stream = std::exchange(other.stream, nullptr);
    }
    return *this;
}

Stream::~Stream()
{
    Release();
}

void Stream::Attach(IStream* s)
{
    Release();
    stream = s;
}

IStream* Stream::Detach()
{
    return std::exchange(stream, nullptr);
}

void Stream::Release()
{
    if (IStream* s = std::exchange(stream, nullptr))
        s->Release();
}

bool Stream::Read(void* buffer, uint64_t size, uint64_t& read) const
{
    read = 0;
    if (!stream)
        return false;
    auto* out = static_cast<unsigned char*>(buffer);
    // Requests beyond one call's limit continue only while each piece comes back full, so a short
    // read still ends the call as it would have for a single piece.
    do {
        ULONG want = static_cast<ULONG>(std::min(size - read, MaxPiece));
        ULONG got = 0;
        if (FAILED(stream->Read(out + read, want, &got)))
            return false;
        read += got;
        if (got < want)
            break;
    } while (read < size);
    return true;
}

bool Stream::Write(const void* data, uint64_t size) const
{
    if (!stream)
        return false;
    auto* in = static_cast<const unsigned char*>(data);
    for (uint64_t done = 0; done < size;) {
        ULONG want = static_cast<ULONG>(std::min(size - done, MaxPiece));
        ULONG put = 0;
        if (FAILED(stream->Write(in + done, want, &put)) || put != want)
            return false;
        done += put;
    }
    return true;
}

bool Stream::Seek(int64_t offset, DWORD origin, uint64_t* newPosition) const
{
    if (!stream)
        return false;
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULARGE_INTEGER position{};
    if (FAILED(stream->Seek(move, origin, &position)))
        return false;
    if (newPosition)
        *newPosition = position.QuadPart;
    return true;
}

uint64_t Stream::GetPosition() const
{
    uint64_t position = 0;
    return Seek(0, STREAM_SEEK_CUR, &position) ? position : 0;
}

uint64_t Stream::GetSize() const
{
    if (!stream)
        return 0;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return 0;
    CoTaskMemFree(stat.pwcsName);
    return stat.cbSize.QuadPart;
}

uint64_t Stream::GetRemainingSize() const
{
    uint64_t size = GetSize();
    uint64_t position = GetPosition();
    return size > position ? size - position : 0;
}

namespace {

// The stream's IStreamInfo, with a reference the caller releases; null when it has none.
IStreamInfo* QueryInfo(IStream* stream)
{
    void* info = nullptr;
    if (!stream || FAILED(stream->QueryInterface(IID_IStreamInfo, &info)))
        return nullptr;
    return static_cast<IStreamInfo*>(info);
}

} // namespace

bool Stream::IsSeekable() const
{
    IStreamInfo* info = QueryInfo(stream);
    if (!info)
        return false;
    bool seekable = info->IsSeekable();
    info->Release();
    return seekable;
}

NyxStringT<wchar_t> Stream::GetLastErrorMessage() const
{
    IStreamInfo* info = QueryInfo(stream);
    if (!info)
        return {};
    NyxStringT<wchar_t> message = info->GetLastErrorMessage();
    info->Release();
    return message;
}

} // namespace NyxUtils
