/*
 * Turns an Asio or Beast error into the WinHTTP code a caller expects. Success, cancellation and
 * time-out read the same at every stage; any other error is judged by the stage it came from.
 */
#include "TransportErrors.h"
#include "AsioConfig.h"

#include <winhttp.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace WinPort::WinHttp {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;

bool IsTimeOut(const boost::system::error_code& error)
{
    // Asio and Beast each have their own time-out code, and either may arrive.
    return error == net::error::timed_out || error == beast::error::timeout;
}

bool IsProtocolViolation(const boost::system::error_code& error)
{
    // Only the categories are compared: bad_version and closed merely serve to reach them. Every
    // error of Beast's HTTP or WebSocket category therefore counts, a stream ended early
    // (end_of_stream) included.
    return error.category() == beast::http::make_error_code(beast::http::error::bad_version).category() ||
           error.category() == beast::websocket::make_error_code(beast::websocket::error::closed).category();
}

} // namespace

DWORD ToWinHttpError(const boost::system::error_code& error, TransportStage stage)
{
    if (!error)
        return ERROR_SUCCESS;
    if (error == net::error::operation_aborted)
        return ERROR_WINHTTP_OPERATION_CANCELLED;
    if (IsTimeOut(error))
        return ERROR_WINHTTP_TIMEOUT;
    switch (stage) {
    case TransportStage::Resolve:
        return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case TransportStage::Connect:
        return ERROR_WINHTTP_CANNOT_CONNECT;
    case TransportStage::Tls:
        // A connection closed or reset during the TLS handshake is a connection problem; anything
        // OpenSSL itself refused (certificate, host name, protocol) is a secure failure.
        if (error.category() == net::error::get_ssl_category())
            return ERROR_WINHTTP_SECURE_FAILURE;
        return ERROR_WINHTTP_CONNECTION_ERROR;
    case TransportStage::Handshake:
    case TransportStage::Transfer:
        if (IsProtocolViolation(error))
            return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
        return ERROR_WINHTTP_CONNECTION_ERROR;
    }
    // Reached only by a stage value that has no case above.
    return ERROR_WINHTTP_INTERNAL_ERROR;
}

} // namespace WinPort::WinHttp
