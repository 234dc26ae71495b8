#pragma once
// The TLS side of a secure WebSocket: the context its streams share, and the peer checks.
#include "AsioConfig.h"

#include <boost/asio/ssl/context.hpp>

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace WinPort::WinHttp {

// Verifies peers against the system's CA store, or the host's own certificates in its place.
std::unique_ptr<boost::asio::ssl::context> MakeTlsContext();
// The peer must present a certificate for the host we were asked for: a name (also sent as SNI)
// or an IP address (its zone, which only means something here, left out). False if OpenSSL
// refuses the setting.
bool PrepareTls(SSL* connection, const std::string& host);

} // namespace WinPort::WinHttp
