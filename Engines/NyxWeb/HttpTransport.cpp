#include "HttpTransport.h"

#include "HttpWinINetConnection.h"

#include <mutex>

namespace NyxWeb::Http {

namespace {

// The override is only changed between tests, but a lock keeps the exchange with requests being
// built on other threads well defined at the cost of one uncontended lock per request.
struct TransportOverride {
    std::mutex guard;
    std::shared_ptr<Transport> transport; // guarded by `guard`
};

TransportOverride& Override()
{
    static TransportOverride instance;
    return instance;
}

} // namespace

Transport::~Transport() = default;

std::shared_ptr<Transport> Transport::CreateDefault()
{
    {
        TransportOverride& current = Override();
        std::lock_guard lock(current.guard);
        if (current.transport)
            return current.transport;
    }
    return std::make_shared<Platform::Transport>();
}

void Transport::SetTransportForTests(std::shared_ptr<Transport> transport)
{
    TransportOverride& current = Override();
    std::shared_ptr<Transport> previous;
    {
        std::lock_guard lock(current.guard);
        previous = std::exchange(current.transport, std::move(transport));
    }
    // `previous` is released outside the lock: its destructor may be the test's own code.
}

std::shared_ptr<Connection> Platform::Transport::CreateConnection(const NyxStringT<wchar_t>& url,
                                                                  const NyxStringT<wchar_t>& method,
                                                                  const NyxStringT<wchar_t>& userAgent,
                                                                  const NyxStringT<wchar_t>& referrer)
{
    std::shared_ptr<Http::Transport> self = shared_from_this();
    return std::make_shared<WinINet::Connection>(std::move(self), url, method, userAgent, referrer);
}

} // namespace NyxWeb::Http
