#pragma once
// How the engine's failures read as WinHTTP error codes. The stage matters: a refused connection is
// "cannot connect", the same reset after the upgrade is a "connection error".
#include <windows.h>

namespace boost::system {
class error_code;
}

namespace WinPort::WinHttp {

enum class TransportStage { Resolve, Connect, Tls, Handshake, Transfer };

DWORD ToWinHttpError(const boost::system::error_code& error, TransportStage stage);

} // namespace WinPort::WinHttp
