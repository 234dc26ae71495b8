#pragma once
// FTP transfers: a session holds a server's name, port and credentials; each transfer of one file
// runs on a worker thread of its own and returns at once; the session can log its transfers into a
// text the host owns, and can be cancelled by closing its connection. The folder operations are
// FTP_FtpFolder and FTP_FtpFolderExist. Progress, completion and status texts reach the host as
// posted notifications (NUNotify.h) once it has named a window with FTP_SetNotifyWindow. All entry
// points are plain functions exported by their undecorated names, called from one host thread.
#include "FtpTransferTurn.h"
#include "InternetHandle.h"
#include "NyxWebAPI.h"

#include <afx.h>
#include <wininet.h>

#include <NyxString.h>

#include <atomic>

class CWinThread;
class CWnd;
class CNUFtpTransfer;

// The session handle the host receives.
class NYXWEB_API CNUFtpSession {
  public:
    virtual ~CNUFtpSession();
    // The transfer record; null once the session released it.
    CNUFtpTransfer* m_pRecord = nullptr;
};

// The transfer record, shared by the session and a running worker. The lock guards the reference
// count, every append to the log, and the host's window and log as the status callback uses them
// (a worker whose session has ended still reports its closing). The handles, the keep-connection
// flag and the status are shared with the host's thread (FTP_Cancel, the start of a transfer) and
// are atomic; everything else is set by the host only while no transfer of the session runs.
class CNUFtpTransfer {
  public:
    // Copies the server's name, port and credentials (null ones mean anonymous); opens nothing.
    CNUFtpTransfer(const wchar_t* server, unsigned int port, const wchar_t* userName,
                   const wchar_t* password);
    ~CNUFtpTransfer();
    CNUFtpTransfer(const CNUFtpTransfer&) = delete;
    CNUFtpTransfer& operator=(const CNUFtpTransfer&) = delete;

    // The worker of the latest transfer (not owned; it deletes itself when it ends).
    CWinThread* m_pThread = nullptr;
    CRITICAL_SECTION m_lock;              // see above
    NyxWeb::InternetHandle m_hInternet;   // the WinINet session; null when none is open
    NyxWeb::InternetHandle m_hConnection; // the FTP connection; null when none is open
    NyxWeb::InternetHandle m_hFile;       // the remote file being moved; null otherwise
    // Receives the notifications through its m_hWnd; null: none are posted.
    CWnd* m_pNotifyWnd = nullptr;
    UINT m_nNotifyMessage = 0; // the message number of every notification
    // Bytes moved per piece, and the buffer they go through (owned).
    int m_nReadSize;
    BYTE* m_pBuffer;                     // m_nReadSize bytes
    CFile m_localFile;                   // the local side of the running transfer
    NyxStringT<wchar_t> m_strRemotePath; // of the current or last transfer
    NyxStringT<wchar_t> m_strLocalPath;  // of the current or last transfer
    // The result of the current or last transfer: 200, 401 or 0 (1 while the data has just moved).
    std::atomic<int> m_nStatus{0};
    // Nonzero: the Internet handle stays open after a transfer. Cleared by FTP_Cancel and the last
    // release.
    std::atomic<int> m_bKeepConnection{1};
    // Server, port, user name and password of the open connection, to tell whether it can serve.
    NyxStringT<wchar_t> m_strConnectionKey;
    NyxStringT<wchar_t> m_strServer;   // host name or address
    NyxStringT<wchar_t> m_strUserName; // empty: anonymous
    NyxStringT<wchar_t> m_strPassword; // kept in memory only, never logged
    // The low 16 bits are the INTERNET_PORT.
    unsigned int m_nPort;
    LONG m_nRefCount = 1; // the session and each running worker; guarded by m_lock
    // The host's log text; null: no log.
    NyxStringT<wchar_t>* m_pLog = nullptr;
    // One transfer at a time: a transfer started while another runs waits for it to end.
    NyxWeb::Ftp::TransferTurn m_turn;
};

extern "C" {
// A session for the server; no connection is made yet. The leading arguments are not used.
NYXWEB_API CNUFtpSession* FTP_BeginSession(void* reserved1, void* reserved2, void* reserved3,
                                           const wchar_t* server, unsigned int port, const wchar_t* userName,
                                           const wchar_t* password);
NYXWEB_API CNUFtpSession* FTP_BeginSessionDelayUI(void* reserved1, void* reserved2, const wchar_t* server,
                                                  unsigned int port, const wchar_t* userName,
                                                  const wchar_t* password);
// Every later transfer appends its lines to `log`, which must outlive them.
NYXWEB_API void FTP_SetLogString(CNUFtpSession* session, NyxStringT<wchar_t>* log);
// Where the notifications go: `window`'s m_hWnd receives `message` with the NUNotify.h codes.
// Set it while no transfer of the session runs; null stops the notifications.
NYXWEB_API void FTP_SetNotifyWindow(CNUFtpSession* session, CWnd* window, UINT message);
// Upload / download on a worker thread. Both return at once with the status the record holds at
// that moment (the previous transfer's result while the new one starts): 200 success, 401 no
// connection or no remote file, 0 nothing transferred. A transfer of the session that is still
// running is waited for first, so that the two never share the record.
NYXWEB_API int FTP_FtpFile(CNUFtpSession* session, const wchar_t* remotePath, const wchar_t* localPath);
NYXWEB_API int FTP_FtpGetFile(CNUFtpSession* session, const wchar_t* remotePath, const wchar_t* localPath);
// Closes the session's connection (ending a transfer in progress): 1 when there were handles to close.
NYXWEB_API int FTP_Cancel(CNUFtpSession* session);
NYXWEB_API void FTP_EndSession(CNUFtpSession* session);
// Uploads a local folder tree, file by file and breadth-first, waiting for each. The result is the
// status of the first file that failed (0 or 400 and above) when any did, else that of the last
// file sent; 0 when none was. Separators ending the local folder are ignored; a folder met again
// through a symbolic link (one pointing back up the tree) is not walked twice, while a link to a
// file is sent as that file.
NYXWEB_API int FTP_FtpFolder(CNUFtpSession* session, const wchar_t* remoteFolder, const wchar_t* localFolder);
// Nonzero when `folder` exists below the login directory; the current directory is left as it was.
NYXWEB_API int FTP_FtpFolderExist(const wchar_t* server, const wchar_t* userName, const wchar_t* password,
                                  unsigned short port, const wchar_t* folder);
}
