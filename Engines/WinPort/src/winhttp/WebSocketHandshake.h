#pragma once
// The upgrade request as the caller shaped it, and the response head as the caller queries it.
#include "WebSocketTransport.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>

namespace WinPort::WinHttp {

// Replaces the generated headers the caller names, keeps the caller's own repeats, and sends the
// caller's User-Agent or none (WinHTTP sends none when the session has no agent).
struct HandshakeDecorator {
    HeaderFields fields;
    std::optional<std::string> userAgent;

    void operator()(boost::beast::http::request<boost::beast::http::empty_body>& request) const;
};

ResponseHead ToResponseHead(const boost::beast::http::response<boost::beast::http::string_body>& response);

} // namespace WinPort::WinHttp
