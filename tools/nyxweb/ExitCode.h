#pragma once
// The exit statuses of every sub-command, one per failure class. Where curl has the same class the
// number is curl's, so that scripts written for curl read them alike.
#include <cstdint>
#include <string>
#include <vector>

namespace NyxTool {

enum class ExitCode : int {
    Ok = 0,
    Failed = 1,        // any failure of no class below
    Usage = 2,         // a bad option, value or argument
    UrlMalformed = 3,  // a URL the command cannot use
    NotBuiltIn = 4,    // an option this build cannot honour
    NotResolved = 6,   // the host name did not resolve
    CannotConnect = 7, // the connection was refused or never came up
    ProtocolError = 8, // a reply that is no HTTP, a broken WebSocket session
    HttpError = 22,    // an HTTP error status (get, head and post with --fail; json always)
    WriteError = 23,   // a local file or standard output could not be written
    ReadError = 26,    // a local file or standard input could not be read
    TimedOut = 28,     // --timeout or --max-time ran out
    TlsHandshake = 35, // the TLS handshake failed
    TooManyRedirects = 47,
    ConnectionLost = 56, // the connection broke after it was made
    TooLarge = 63,       // a reply past the limit of what is held whole (json: 64 MiB)
    TlsUntrusted = 60,   // the server's certificate is untrusted, expired or for another host
    Canceled = 130,      // Ctrl-C
};

// The class of a platform error code (WinINet's), as a response or a transfer reports it.
ExitCode ExitCodeForPlatformError(uint32_t error);

struct ExitCodeRow {
    ExitCode code;
    const char* meaning;
};
// The documented table, in the order `nyxweb help` prints it.
const std::vector<ExitCodeRow>& ExitCodeTable();

} // namespace NyxTool
