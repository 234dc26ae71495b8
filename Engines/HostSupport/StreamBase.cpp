// StreamBase: the COM plumbing shared by the host's streams, and the defaults of the operations a
// stream does not support.
#include "NyxStream.h"

#include <algorithm>
#include <cstring>

namespace NyxUtils {

const IID IID_IStreamInfo = {0x6b1d8e52, 0x3c4a, 0x4f0e, {0x9a, 0x57, 0x2e, 0x1b, 0x0c, 0x7d, 0x4f, 0x13}};

StreamBase::~StreamBase() = default;

STDMETHODIMP StreamBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // COM compares objects by their IUnknown pointer, so that request must give the same address
    // each time; the cast through IStream fixes which base is used.
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream)
        *object = static_cast<IStream*>(this);
    else if (riid == IID_IStreamInfo)
        *object = static_cast<IStreamInfo*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The caller owns this reference and has to release it.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) StreamBase::AddRef()
{
    return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

STDMETHODIMP_(ULONG) StreamBase::Release()
{
    // Acquire-release order makes what other threads did before dropping their references visible
    // to the thread that deletes.
    ULONG left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    // The count comes from a local, since the object may already be gone.
    return left;
}

STDMETHODIMP StreamBase::Write(const void*, ULONG, ULONG* written)
{
    if (written)
        *written = 0;
    return STG_E_INVALIDFUNCTION;
}

STDMETHODIMP StreamBase::SetSize(ULARGE_INTEGER)
{
    return STG_E_INVALIDFUNCTION;
}

STDMETHODIMP StreamBase::CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                ULARGE_INTEGER* written)
{
    if (!target)
        return STG_E_INVALIDPOINTER;
    unsigned char piece[64 * 1024];
    uint64_t totalRead = 0, totalWritten = 0;
    HRESULT result = S_OK;
    while (totalRead < size.QuadPart) {
        // A size of 100000 is copied as 65536 and then 34464 bytes.
        ULONG want = static_cast<ULONG>(std::min<uint64_t>(sizeof piece, size.QuadPart - totalRead));
        ULONG got = 0;
        result = this->Read(piece, want, &got);
        // A read of zero bytes is the end of the source and no error, so a size beyond the end
        // copies what is there.
        if (FAILED(result) || got == 0)
            break;
        totalRead += got;
        ULONG put = 0;
        result = target->Write(piece, got, &put);
        // Counted before the result is checked, so that a failing write still reports the bytes it
        // took.
        totalWritten += put;
        if (FAILED(result))
            break;
        if (put < got) {
            result = STG_E_MEDIUMFULL;
            break;
        }
    }
    // Both totals are optional and are filled in after a failure too.
    if (read)
        read->QuadPart = totalRead;
    if (written)
        written->QuadPart = totalWritten;
    // Success codes such as S_FALSE from a read at the end become S_OK.
    return FAILED(result) ? result : S_OK;
}

STDMETHODIMP StreamBase::Commit(DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

// Our streams work in direct mode: there is nothing to undo.
STDMETHODIMP StreamBase::Revert()
{
    return S_OK;
}

STDMETHODIMP StreamBase::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

STDMETHODIMP StreamBase::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

STDMETHODIMP StreamBase::Stat(STATSTG* stat, DWORD flags)
{
    if (!stat)
        return STG_E_INVALIDPOINTER;
    // Clearing first leaves the size at 0 and the name null unless it is set below.
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->grfMode = STGM_READ;
    if (!(flags & STATFLAG_NONAME)) {
        NyxStringT<wchar_t> name = GetStreamName();
        if (!name.IsEmpty()) {
            // The extra character is the terminator: a name of 4 characters needs room for 5.
            size_t bytes = (static_cast<size_t>(name.GetLength()) + 1) * sizeof(wchar_t);
            // The caller frees the name with CoTaskMemFree, as Stream::GetSize does, so it has to
            // come from the matching allocator.
            stat->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
            if (!stat->pwcsName)
                return STG_E_INSUFFICIENTMEMORY;
            std::memcpy(stat->pwcsName, name.GetString(), bytes);
        }
    }
    return S_OK;
}

STDMETHODIMP StreamBase::Clone(IStream** stream)
{
    if (stream)
        *stream = nullptr;
    return E_NOTIMPL;
}

NyxStringT<wchar_t> StreamBase::GetLastErrorMessage() const
{
    return lastErrorMessage;
}

NyxStringT<wchar_t> StreamBase::GetStreamName() const
{
    // An empty name makes Stat leave pwcsName null.
    return {};
}

void StreamBase::SetLastErrorMessage(const NyxStringT<wchar_t>& message)
{
    lastErrorMessage = message;
}

} // namespace NyxUtils
