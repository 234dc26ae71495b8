#pragma once
// What the fuzz targets share: turning input bytes into the library's texts, a check that reports a
// broken property as a crash (so libFuzzer keeps the input), and a stream that hands its bytes out
// in pieces of chosen sizes.
#include <NyxStream.h>
#include <NyxString.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace NyxFuzz {

// A property of the code under test that the input broke.
[[noreturn]] inline void Broken(const char* what)
{
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

inline void Check(bool holds, const char* what)
{
    if (!holds)
        Broken(what);
}

inline NyxStringT<wchar_t> Wide(std::string_view utf8)
{
    return NyxStringT<wchar_t>(NyxPlatform::Utf8ToWide(utf8));
}

inline std::string Utf8(NyxStringViewT<wchar_t> text)
{
    return NyxPlatform::WideToUtf8(text.View());
}

// True when the bytes are well-formed UTF-8 (they come back unchanged from a round trip).
inline bool IsUtf8(std::string_view bytes)
{
    return NyxPlatform::WideToUtf8(NyxPlatform::Utf8ToWide(bytes)) == bytes;
}

// A forward-only stream over a copy of some bytes that answers each Read with at most the next of
// the given piece sizes (cycled), as a network stream does.
class PieceStream final : public NyxUtils::StreamBase {
  public:
    static NyxUtils::Stream Create(std::string bytes, std::vector<uint32_t> pieces)
    {
        NyxUtils::Stream stream;
        stream.Attach(new PieceStream(std::move(bytes), std::move(pieces)));
        return stream;
    }

    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        size_t piece = pieces.empty() ? size : pieces[next++ % pieces.size()];
        size_t count = std::min({static_cast<size_t>(size), piece, bytes.size() - position});
        std::memcpy(buffer, bytes.data() + position, count);
        position += count;
        if (read)
            *read = static_cast<ULONG>(count);
        return S_OK;
    }
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return STG_E_INVALIDFUNCTION; }
    bool IsSeekable() const override { return false; }

  private:
    PieceStream(std::string bytes, std::vector<uint32_t> pieces)
        : bytes(std::move(bytes)), pieces(std::move(pieces))
    {
        // A zero piece would read as the end of the stream.
        for (uint32_t& p : this->pieces)
            p = p == 0 ? 1 : p;
    }

    std::string bytes;
    std::vector<uint32_t> pieces;
    size_t next = 0;
    size_t position = 0;
};

} // namespace NyxFuzz
