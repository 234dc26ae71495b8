/*
 * Translates every outcome of the FTP client, success included, into one Windows error code, so
 * that callers above need not know the client's own enumeration.
 */
#include "FtpErrors.h"

#include <wininet.h>

namespace WinPort::Internet {

DWORD WinInetError(Ftp::Error error)
{
    using Ftp::Error;
    switch (error) {
    case Error::None:
        return ERROR_SUCCESS;
    case Error::Cancelled:
        return ERROR_INTERNET_OPERATION_CANCELLED;
    case Error::Timeout:
        return ERROR_INTERNET_TIMEOUT;
    case Error::NameNotResolved:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case Error::CannotConnect:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case Error::ConnectionAborted:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case Error::ConnectionReset:
        return ERROR_INTERNET_CONNECTION_RESET;
    case Error::InvalidResponse:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case Error::Refused:
        // This code tells a WinINet user that the server itself gave the reason, to be read with
        // InternetGetLastResponseInfo.
        return ERROR_INTERNET_EXTENDED_ERROR;
    case Error::LoginFailed:
        return ERROR_INTERNET_LOGIN_FAILURE;
    case Error::InvalidName:
        return ERROR_INVALID_PARAMETER;
    case Error::TransferInProgress:
        return ERROR_FTP_TRANSFER_IN_PROGRESS;
    case Error::NoPassiveMode:
        return ERROR_FTP_NO_PASSIVE_MODE;
    case Error::NotConnected:
        return ERROR_FTP_DROPPED;
    case Error::OutOfResources:
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // No default label stands above, so a compiler can warn of an enumerator left without a case;
    // only values outside the enumeration get here.
    return ERROR_INTERNET_INTERNAL_ERROR;
}

} // namespace WinPort::Internet
