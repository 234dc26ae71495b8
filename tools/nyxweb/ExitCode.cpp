/*
 * Sorts WinINet error codes into the tool's exit statuses and holds the printed meaning of each
 * status. The two parts are separate: statuses such as Usage, HttpError or WriteError have a row
 * in the table but do not come from the switch, so other code has to choose them.
 */
#include "ExitCode.h"

#include <windows.h>
#include <wininet.h>

namespace NyxTool {

namespace {

// WinINet's code for a body whose Content-Encoding would not decode; not every SDK's header names it.
constexpr uint32_t DecodingFailed = 12175;

} // namespace

// Call it only for a failure: a code not listed, 0 included, gives Failed, not Ok.
// ERROR_INTERNET_NAME_NOT_RESOLVED (12007), for example, gives NotResolved, which is exit status
// 6.
ExitCode ExitCodeForPlatformError(uint32_t error)
{
    switch (error) {
    case ERROR_INTERNET_INVALID_URL:
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
        return ExitCode::UrlMalformed;
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return ExitCode::NotResolved;
    case ERROR_INTERNET_CANNOT_CONNECT:
        return ExitCode::CannotConnect;
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
        return ExitCode::ConnectionLost;
    case ERROR_INTERNET_TIMEOUT:
        return ExitCode::TimedOut;
    // Faults of the certificate itself give status 60; a failure of the secure channel, below,
    // gives 35.
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
        return ExitCode::TlsUntrusted;
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
        return ExitCode::TlsHandshake;
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case DecodingFailed:
    case ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR:
        return ExitCode::ProtocolError;
    case ERROR_HTTP_REDIRECT_FAILED:
        return ExitCode::TooManyRedirects;
    case ERROR_INTERNET_OPERATION_CANCELLED:
        return ExitCode::Canceled;
    // This is a general Windows system error, not one of WinINet's 12000 range.
    case ERROR_FILE_TOO_LARGE:
        return ExitCode::TooLarge;
    default:
        return ExitCode::Failed;
    }
}

const std::vector<ExitCodeRow>& ExitCodeTable()
{
    // Nothing ties these rows to the enum, so a new ExitCode compiles without one and has to be
    // added by hand. The order is the printed one, not strictly numeric: TooLarge (63) stands
    // before TlsUntrusted (60).
    static const std::vector<ExitCodeRow> table = {
        {ExitCode::Ok, "success"},
        {ExitCode::Failed, "any other failure"},
        {ExitCode::Usage, "usage error: unknown option, bad value, wrong arguments"},
        {ExitCode::UrlMalformed, "URL malformed or of the wrong scheme"},
        {ExitCode::NotBuiltIn, "an option this build cannot honour (--cacert, --capath on Windows)"},
        {ExitCode::NotResolved, "host name not resolved"},
        {ExitCode::CannotConnect, "connection refused or failed; WebSocket never connected"},
        {ExitCode::ProtocolError,
         "protocol error: a reply that is no HTTP, a broken WebSocket, an https-to-http redirect"},
        {ExitCode::HttpError, "HTTP error status (get/head/post with --fail; json always)"},
        {ExitCode::WriteError,
         "local file or standard output not written; binary body refused on a terminal"},
        {ExitCode::ReadError, "local file or standard input not read"},
        {ExitCode::TimedOut, "time-out (--timeout, --max-time)"},
        {ExitCode::TlsHandshake, "TLS handshake failed"},
        {ExitCode::TooManyRedirects, "too many redirects"},
        {ExitCode::ConnectionLost, "connection lost after it was made; WebSocket messages left undelivered"},
        {ExitCode::TooLarge, "a reply past the limit of what is held whole (json: 64 MiB)"},
        {ExitCode::TlsUntrusted, "server certificate untrusted, expired or for another host"},
        {ExitCode::Canceled, "canceled (Ctrl-C)"},
    };
    return table;
}

} // namespace NyxTool
