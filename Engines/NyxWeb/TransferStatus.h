#pragma once
// The statuses NU downloads and FTP transfers end with, besides the HTTP codes an NU download passes
// on. The values are part of the interface with the host and never change.
#include <windows.h>
#include <wininet.h>

namespace NyxWeb::TransferStatus {

// Nothing was stored or sent: declined, a local file that could not be opened or take the data, a
// read or write that failed.
inline constexpr int NothingMoved = 0;
// Inside a worker only: the data moved to its end. The worker replaces it (by the HTTP code, or by
// Success for FTP) before anyone else sees the status.
inline constexpr int DataMoved = 1;
// An FTP transfer that moved all its data.
inline constexpr int Success = 200;
// The Internet handle, the connection, the request or the remote file could not be opened, or the
// request not sent: no answer to pass on.
inline constexpr int CouldNotOpen = 401;
// An NU download whose interface set the cancel flag.
inline constexpr int Cancelled = ERROR_INTERNET_OPERATION_CANCELLED;

} // namespace NyxWeb::TransferStatus
