#pragma once
// What can go wrong in the FTP client, independent of how the interface above reports it.
namespace WinPort::Ftp {

enum class Error {
    None,
    Cancelled,          // the session or the transfer was cancelled from another thread
    Timeout,            // no progress within the time allowed
    NameNotResolved,    // the host name has no address
    CannotConnect,      // no address accepted the connection
    ConnectionAborted,  // the peer closed the connection in the middle of an exchange
    ConnectionReset,    // the peer reset the connection
    InvalidResponse,    // a reply that is not FTP, or too long
    Refused,            // the server answered with a failure code; the reply says why
    LoginFailed,        // the server refused the user name or the password
    InvalidName,        // a name or argument that cannot be sent (CR, LF or NUL inside)
    TransferInProgress, // a file transfer holds the control connection
    NoPassiveMode,      // the server refuses both passive-mode commands
    NotConnected,       // the control connection is closed or unusable
    OutOfResources,     // the system refused a socket or another resource
};

} // namespace WinPort::Ftp
