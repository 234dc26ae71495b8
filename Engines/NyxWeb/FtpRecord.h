#pragma once
// Making, holding and releasing FTP transfer records. A record starts with one reference (its
// session's); each running worker holds another. Whichever release brings the count to 0 closes
// the record's connection and destroys it, outside the record's lock.
#include "FtpSession.h"

namespace NyxWeb::Ftp {

// Bytes moved per piece; the buffer has one byte more.
inline constexpr int PieceSize = 4069;

// A new registered record with the reference count 1.
CNUFtpTransfer* CreateRecord(const wchar_t* server, unsigned int port, const wchar_t* userName,
                             const wchar_t* password);
void AddRecordReference(CNUFtpTransfer* record);
void ReleaseRecord(CNUFtpTransfer* record);

// Closes the connection and then the Internet handle.
void CloseConnection(CNUFtpTransfer& record);
// Appends the text to the host's log, if one is set, inside the record's lock.
void AppendToLog(CNUFtpTransfer& record, const NyxStringT<wchar_t>& text);
// A status text: posted to the host's window and appended to its log (each if set), inside the
// record's lock, so that a host that takes them away (FTP_SetNotifyWindow, FTP_SetLogString) before
// the worker's last notifications never has them used after that call.
void ReportStatusText(CNUFtpTransfer& record, const NyxStringT<wchar_t>& text);
// The host's window and log, set inside the record's lock.
void SetNotifyWindow(CNUFtpTransfer& record, CWnd* window, UINT message);
void SetLog(CNUFtpTransfer& record, NyxStringT<wchar_t>* log);

} // namespace NyxWeb::Ftp
