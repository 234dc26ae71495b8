#pragma once
// One file transfer of an FTP session on a worker thread of its own: connect (or keep the open
// connection), log the transfer, resolve the remote name against the server's current directory,
// move the data with progress notifications, and end with the done notification.
#include "FtpSession.h"

namespace NyxWeb::Ftp {

// Stores the paths in the session's record and starts the upload or download worker with a
// reference of its own on the record. Returns the record's status at once, or with `wait` the
// transfer's own result once it has ended; 0 when there is no record or no thread.
int StartTransfer(CNUFtpSession* session, const wchar_t* remotePath, const wchar_t* localPath, bool upload,
                  bool wait);

} // namespace NyxWeb::Ftp
