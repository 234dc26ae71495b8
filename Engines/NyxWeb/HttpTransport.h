#pragma once
// Transports create the connection of each request. The default one sends through WinINet; tests
// install their own process-wide with SetTransportForTests.
#include "HttpConnection.h"

namespace NyxWeb::Http {

// Makes the connection of each request; always owned by a std::shared_ptr.
class NYXWEB_API Transport : public std::enable_shared_from_this<Transport> {
  public:
    Transport() = default;
    virtual ~Transport();

    // A new NotSent connection for one exchange; the referrer may be empty.
    virtual std::shared_ptr<Connection> CreateConnection(const NyxStringT<wchar_t>& url,
                                                         const NyxStringT<wchar_t>& method,
                                                         const NyxStringT<wchar_t>& userAgent,
                                                         const NyxStringT<wchar_t>& referrer) = 0;

    // The installed override (the same object every time), else a fresh default transport.
    static std::shared_ptr<Transport> CreateDefault();
    // An empty pointer removes the override.
    static void SetTransportForTests(std::shared_ptr<Transport> transport);
};

namespace Platform {

// Creates WinINet connections.
class NYXWEB_API Transport : public Http::Transport {
  public:
    // Throws std::bad_weak_ptr when this transport is not owned by a std::shared_ptr.
    std::shared_ptr<Connection> CreateConnection(const NyxStringT<wchar_t>& url,
                                                 const NyxStringT<wchar_t>& method,
                                                 const NyxStringT<wchar_t>& userAgent,
                                                 const NyxStringT<wchar_t>& referrer) override;
};

} // namespace Platform
} // namespace NyxWeb::Http
