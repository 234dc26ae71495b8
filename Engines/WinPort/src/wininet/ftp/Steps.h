#pragma once
// The steps of the client's network work that a caller may watch (they become WinINet's status
// notifications). Reported on the thread doing the work.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace WinPort::Ftp {

// In this order: FtpConnectionHandle maps them by position.
enum class Step {
    ResolvingName,     // text: the host name
    NameResolved,      // text: the address
    Connecting,        // text: the address
    Connected,         // text: the address
    SendingRequest,    //
    RequestSent,       // bytes: the command's length
    ReceivingResponse, //
    ResponseReceived,  // bytes: the reply's length
    ClosingConnection, //
    ConnectionClosed,  //
};

using StepSink = std::function<void(Step step, std::string_view text, uint32_t bytes)>;

// Control-connection waits (connect, send, receive) and data-connection waits.
struct Timeouts {
    std::chrono::milliseconds connect{60000};
    std::chrono::milliseconds send{30000};
    std::chrono::milliseconds receive{30000};
    std::chrono::milliseconds dataSend{30000};
    std::chrono::milliseconds dataReceive{30000};
};

} // namespace WinPort::Ftp
