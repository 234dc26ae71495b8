#pragma once
// The engine of each kind of connection, each made in a translation unit of its own.
#include "WebSocketTransport.h"

#include <memory>

namespace WinPort::WinHttp {

std::shared_ptr<WebSocketTransport> MakePlainWebSocket();
// TLS with peer and host-name verification against the system's CA store.
std::shared_ptr<WebSocketTransport> MakeTlsWebSocket();

} // namespace WinPort::WinHttp
