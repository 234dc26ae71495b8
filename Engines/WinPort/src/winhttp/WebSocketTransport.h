#pragma once
// One WebSocket connection as WinHTTP's request and WebSocket handles drive it, with WinHTTP's
// synchronous semantics: every call blocks its caller until the engine has done the work, one
// send and one receive may be pending at once from two threads, and Abort (a handle closed from
// another thread) ends every blocked call at once. The engine behind it stays in its .cpp file.
#include <winhttp.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace WinPort::WinHttp {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// Milliseconds; 0 waits without limit. The values are WinHTTP's defaults.
struct Timeouts {
    DWORD resolve = 0;
    DWORD connect = 60000;
    DWORD send = 30000;
    DWORD receive = 30000;
    DWORD receiveResponse = 90000;
};

struct UpgradeRequest {
    std::string host;    // what the resolver takes: a name or an address without brackets
    std::string service; // the port, in digits
    std::string hostHeader;
    std::string target;
    HeaderFields headers; // the caller's; each name replaces a generated header of that name
    std::optional<std::string> userAgent;
    Timeouts timeouts;
};

struct ResponseHead {
    unsigned version = 11; // major * 10 + minor
    unsigned status = 0;
    std::string reason;
    HeaderFields fields;
};

struct CloseStatus {
    USHORT status = 0;
    std::string reason;
};

class WebSocketTransport {
  public:
    // `secure`: TLS with peer and host-name verification against the system's CA store.
    static std::shared_ptr<WebSocketTransport> Create(bool secure);
    virtual ~WebSocketTransport() = default;

    // WinHttpSendRequest: resolves, connects, secures, and sends the upgrade request.
    virtual DWORD Open(UpgradeRequest request) = 0;
    // WinHttpReceiveResponse: the response head. `upgraded` is false when the server answered but
    // did not switch protocols (or switched improperly); the head is still there to query.
    virtual DWORD AwaitResponse(ResponseHead& head, bool& upgraded) = 0;

    // One piece of the incoming message (WinHTTP's buffer types); CLOSE once the peer's close
    // frame has arrived.
    virtual DWORD Receive(void* buffer, DWORD size, DWORD& bytesRead,
                          WINHTTP_WEB_SOCKET_BUFFER_TYPE& type) = 0;
    virtual DWORD Send(WINHTTP_WEB_SOCKET_BUFFER_TYPE type, const void* data, DWORD size) = 0;
    // Sends the close frame and closes the sending side; the peer's answer comes through Receive.
    // It returns once the frame is on its way (a failure shows in the next receive). While no
    // receive is pending, the engine's close handshake reads on by itself and drops data messages
    // until the peer's close frame, which a later Receive then reports.
    virtual DWORD Shutdown(USHORT status, std::string reason) = 0;
    // Closes both sides: a pending Receive ends with ERROR_WINHTTP_OPERATION_CANCELLED, and the
    // call waits (bounded) for the peer's close frame.
    virtual DWORD Close(USHORT status, std::string reason) = 0;
    virtual std::optional<CloseStatus> PeerCloseStatus() const = 0;
    // Drops the connection; every blocked and later call fails with ERROR_WINHTTP_OPERATION_CANCELLED.
    virtual void Abort() = 0;
};

} // namespace WinPort::WinHttp
