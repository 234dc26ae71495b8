#pragma once
// Small streams for the tests: one that counts its own life, one that delivers a few bytes per read
// and may fail after them, and one forward-only like a download.
#include "NyxStream.h"

#include <algorithm>
#include <string>

namespace StreamTest {

// Reads `data` at most `piece` bytes per call; fails once the data is spent when `failAtEnd`.
class ScriptedStream : public NyxUtils::StreamBase {
  public:
    ScriptedStream(std::string bytes, size_t readPiece, bool fail = false, int* destroyed = nullptr)
        : data(std::move(bytes)), piece(readPiece), failAtEnd(fail), destroyedCount(destroyed)
    {
    }

    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        if (position == data.size() && failAtEnd) {
            SetLastErrorMessage(L"scripted failure");
            return E_FAIL;
        }
        size_t n = std::min({static_cast<size_t>(size), piece, data.size() - position});
        data.copy(static_cast<char*>(buffer), n, position);
        position += n;
        if (read)
            *read = static_cast<ULONG>(n);
        return S_OK;
    }

    // Forward-only: the position may be asked, not moved.
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        if (origin != STREAM_SEEK_CUR || move.QuadPart != 0)
            return STG_E_INVALIDFUNCTION;
        if (newPosition)
            newPosition->QuadPart = position;
        return S_OK;
    }

    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override
    {
        HRESULT result = StreamBase::Stat(stat, flags);
        if (SUCCEEDED(result))
            stat->cbSize.QuadPart = announcedSize ? announcedSize : data.size();
        return result;
    }

    bool IsSeekable() const override { return false; }

    uint64_t announcedSize = 0;
    NyxStringT<wchar_t> name;

  protected:
    ~ScriptedStream() override
    {
        if (destroyedCount)
            ++*destroyedCount;
    }
    NyxStringT<wchar_t> GetStreamName() const override { return name; }

  private:
    std::string data;
    size_t piece;
    bool failAtEnd;
    int* destroyedCount;
    size_t position = 0;
};

inline NyxUtils::Stream Attach(NyxUtils::StreamBase* stream)
{
    NyxUtils::Stream handle;
    handle.Attach(stream);
    return handle;
}

inline std::string ReadAll(const NyxUtils::Stream& stream)
{
    std::string out;
    char piece[7];
    uint64_t read = 0;
    while (stream.Read(piece, sizeof piece, read) && read > 0)
        out.append(piece, read);
    return out;
}

} // namespace StreamTest
