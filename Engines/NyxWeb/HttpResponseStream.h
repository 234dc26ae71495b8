#pragma once
// The body of a response as a forward-only, read-only IStream: every read goes straight to the
// connection (and through its response-progress callback), so a body can be consumed piece by piece.
#include "HttpConnection.h"

#include <NyxStream.h>

namespace NyxWeb::Http {

// Made only by CreateResponseStream; read on one thread at a time.
class NYXWEB_API Stream final : public NyxUtils::StreamBase {
  public:
    // An empty handle when `connection` is null. `size` is the body's announced length, 0 when unknown.
    static NyxUtils::Stream CreateResponseStream(std::shared_ptr<Connection> connection, uint64_t size);

    // Fills the buffer unless the body ends: S_OK, with 0 bytes read at the end; E_FAIL when the
    // connection fails (the connection is then Failed and the stream's error text says why).
    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override;
    // Only asks for the position: a seek that would move it is refused.
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    // The announced size as cbSize (0 when unknown).
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override;
    // Always false.
    bool IsSeekable() const override;

  private:
    Stream(std::shared_ptr<Connection> connection, uint64_t size);
    ~Stream() override;

    std::shared_ptr<Connection> connection;
    uint64_t position = 0; // bytes delivered so far
    uint64_t size;
};

} // namespace NyxWeb::Http
