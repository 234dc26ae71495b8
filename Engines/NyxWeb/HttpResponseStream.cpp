/*
 * Lets a response body be read through the COM stream interface without collecting it first. Each
 * Read gives the connection the running position and the announced size, which feed its progress
 * callback, and then moves the position on by what arrived. Seek and Stat answer from those two
 * stored numbers without a call on the connection.
 */
#include "HttpResponseStream.h"

// Simple mode: the stream offers no transactions; read access has no bits of its own.
#ifndef STGM_SIMPLE
#define STGM_SIMPLE 0x08000000L
#endif

namespace NyxWeb::Http {

NyxUtils::Stream Stream::CreateResponseStream(std::shared_ptr<Connection> connection, uint64_t size)
{
    NyxUtils::Stream handle;
    if (connection)
        handle.Attach(new Stream(std::move(connection), size));
    return handle;
}

Stream::Stream(std::shared_ptr<Connection> connection, uint64_t size)
    : connection(std::move(connection)), size(size)
{
}

Stream::~Stream() = default;

STDMETHODIMP Stream::Read(void* buffer, ULONG count, ULONG* read)
{
    uint64_t got = 0;
    if (!connection->ReadResponseData(buffer, count, &got, position, size)) {
        connection->HandleLastError();
        SetLastErrorMessage(connection->GetErrorMessage());
        return E_FAIL;
    }
    // When the progress callback declines a piece, got is 0: the position stays and the caller
    // sees S_OK with nothing read.
    position += got;
    if (read)
        *read = static_cast<ULONG>(got);
    return S_OK;
}

STDMETHODIMP Stream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    // At position 500, seeking to 500 from the start or by 0 from the current place succeeds;
    // STREAM_SEEK_END is refused.
    const bool asksPosition =
        (origin == STREAM_SEEK_SET && static_cast<uint64_t>(move.QuadPart) == position) ||
        (origin == STREAM_SEEK_CUR && move.QuadPart == 0);
    if (!asksPosition)
        return STG_E_INVALIDFUNCTION;
    if (newPosition)
        newPosition->QuadPart = position;
    return S_OK;
}

STDMETHODIMP Stream::Stat(STATSTG* stat, DWORD flags)
{
    const HRESULT result = StreamBase::Stat(stat, flags);
    if (FAILED(result))
        return result;
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = size;
    stat->grfMode = STGM_SIMPLE | STGM_READ;
    return result;
}

bool Stream::IsSeekable() const
{
    return false;
}

} // namespace NyxWeb::Http
