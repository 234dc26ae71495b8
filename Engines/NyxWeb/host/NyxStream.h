#pragma once
// NyxUtils streams: a reference-counted handle on a COM IStream, the base class of the host's own
// streams, memory and file streams, and a reader that decodes a stream's bytes into wide text.
//
// Choices made here:
// - The bool query of IStreamInfo is IsSeekable: true when Seek can move the position anywhere
//   (memory and file streams), false for forward-only streams such as a download.
// - StreamBase's defaults: Write, SetSize, Commit, LockRegion and UnlockRegion fail with
//   STG_E_INVALIDFUNCTION, Clone with E_NOTIMPL; Revert has nothing to undo (S_OK); CopyTo reads this
//   stream and writes the target in pieces.
// - Stream::Read makes one read of the underlying stream (a large request is split only at the
//   4 GiB limit of one IStream read), so a short read is passed on as it came.
// - Factories report failure with an empty handle; FileStream also sets the Win32 last error.
#include <objidl.h>

#include "NyxString.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace NyxUtils {

namespace Memory {
class Buffer;
}

// {6B1D8E52-3C4A-4F0E-9A57-2E1B0C7D4F13}
extern const IID IID_IStreamInfo;

// The second interface of the host's streams, reached through QueryInterface(IID_IStreamInfo).
struct IStreamInfo : IUnknown {
    virtual bool IsSeekable() const = 0;
    // The text of the stream's last failure; empty while there was none.
    virtual NyxStringT<wchar_t> GetLastErrorMessage() const = 0;

  protected:
    ~IStreamInfo() = default;
};

// Base of the host's streams: IStream and IStreamInfo on one COM reference count, which starts at 1
// (the creator's reference, taken over by Stream::Attach). Derived streams implement Read, Seek and
// IsSeekable, and override whatever else they support.
class StreamBase : public IStream, public IStreamInfo {
  public:
    StreamBase(const StreamBase&) = delete;
    StreamBase& operator=(const StreamBase&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER newSize) override;
    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                        ULARGE_INTEGER* written) override;
    STDMETHODIMP Commit(DWORD flags) override;
    STDMETHODIMP Revert() override;
    STDMETHODIMP LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) override;
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) override;
    // Zeroes the record, then fills type (STGTY_STREAM), grfMode (STGM_READ) and, unless
    // STATFLAG_NONAME, pwcsName from GetStreamName (task memory; null for a nameless stream).
    // Derived streams add cbSize and whatever else they know.
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override;
    STDMETHODIMP Clone(IStream** stream) override;

    NyxStringT<wchar_t> GetLastErrorMessage() const override;

  protected:
    StreamBase() = default;
    virtual ~StreamBase();
    virtual NyxStringT<wchar_t> GetStreamName() const;
    virtual void SetLastErrorMessage(const NyxStringT<wchar_t>& message);

  private:
    std::atomic<ULONG> references{1};
    NyxStringT<wchar_t> lastErrorMessage;
};

// A reference-counted handle on an IStream. An empty handle tests false; copies share the stream
// and its position.
class Stream {
  public:
    Stream() = default;
    // Shares the stream: adds a reference of its own.
    explicit Stream(IStream* stream);
    Stream(const Stream& other);
    Stream(Stream&& other) noexcept;
    Stream& operator=(const Stream& other);
    Stream& operator=(Stream&& other) noexcept;
    ~Stream();

    // Takes over a reference the caller owns (a new StreamBase's first one); drops any held before.
    void Attach(IStream* stream);
    // Gives this handle's reference to the caller; the handle is empty afterwards.
    IStream* Detach();
    // Drops this handle's reference now.
    void Release();

    IStream* Get() const { return stream; }
    IStream* operator->() const { return stream; }
    explicit operator bool() const { return stream != nullptr; }

    // False on failure (or on an empty handle); true with `read` 0 at the end.
    bool Read(void* buffer, uint64_t size, uint64_t& read) const;
    // Writes all `size` bytes; false when the stream took fewer or failed.
    bool Write(const void* data, uint64_t size) const;
    bool Seek(int64_t offset, DWORD origin = STREAM_SEEK_SET, uint64_t* newPosition = nullptr) const;
    // The position, and the total size from Stat; 0 when the stream cannot tell.
    uint64_t GetPosition() const;
    uint64_t GetSize() const;
    // Bytes from the position to the end (the announced size for a fresh download stream).
    uint64_t GetRemainingSize() const;
    bool IsSeekable() const;
    // The stream's IStreamInfo text; empty when it has none.
    NyxStringT<wchar_t> GetLastErrorMessage() const;

  private:
    IStream* stream = nullptr;
};

// Memory streams, seekable, starting at position 0.
class MemStream {
  public:
    MemStream() = delete;
    // An empty stream that grows as it is written.
    static Stream Create();
    // Over a private copy of the bytes; writable like Create's.
    static Stream OpenOnCopy(const void* data, uint64_t size);
    static Stream OpenOnCopy(const Memory::Buffer& buffer);
    // Over the vector in place, read-only; the vector must outlive the stream and stay unchanged.
    static Stream OpenOnRef(const std::vector<uint8_t>& data);
};

// File streams, opened as the Win32 file functions open a path. A file being read may still be
// written or deleted by others; one being created may be read by others.
class FileStream {
  public:
    FileStream() = delete;
    // A new file (an existing one is emptied) open for writing and reading.
    static Stream Create(const NyxStringT<wchar_t>& path);
    // An existing file open for reading only.
    static Stream OpenForRead(const NyxStringT<wchar_t>& path);
};

// Decodes the bytes from a stream's position to its end into wide text. UTF-8 is decoded here
// (invalid sequences become U+FFFD); any other charset name goes through the platform's converter,
// and a name it does not know falls back to UTF-8. Names are matched without regard to case; a
// byte-order mark at the start of the text is dropped. A read failure ends the text where it was.
class TextStreamReader {
  public:
    TextStreamReader(Stream stream, const NyxStringT<wchar_t>& charsetName = L"UTF-8");
    NyxStringT<wchar_t> ReadToEnd();

  private:
    Stream stream;
    NyxStringT<wchar_t> charsetName;
};

} // namespace NyxUtils
