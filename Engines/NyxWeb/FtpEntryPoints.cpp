// The FTP session entry points: begin, log, notification window, the two transfers, cancel, end.
#include "FtpRecord.h"
#include "FtpSession.h"
#include "FtpTransferWorker.h"
#include "LibraryStartup.h"

namespace {

CNUFtpSession* BeginSession(const wchar_t* server, unsigned int port, const wchar_t* userName,
                            const wchar_t* password)
{
    // Before the library is initialized no session is made; the null returned is accepted by the
    // log, window, cancel and end calls below.
    if (!NyxWeb::IsLibraryInitialized())
        return nullptr;
    auto* session = new CNUFtpSession;
    // The session takes over the record's first reference, which FTP_EndSession gives back.
    session->m_pRecord = NyxWeb::Ftp::CreateRecord(server, port, userName, password);
    return session;
}

} // namespace

extern "C" {

NYXWEB_API CNUFtpSession* FTP_BeginSession(void*, void*, void*, const wchar_t* server, unsigned int port,
                                           const wchar_t* userName, const wchar_t* password)
{
    return BeginSession(server, port, userName, password);
}

NYXWEB_API CNUFtpSession* FTP_BeginSessionDelayUI(void*, void*, const wchar_t* server, unsigned int port,
                                                  const wchar_t* userName, const wchar_t* password)
{
    return BeginSession(server, port, userName, password);
}

NYXWEB_API void FTP_SetLogString(CNUFtpSession* session, NyxStringT<wchar_t>* log)
{
    if (session && session->m_pRecord)
        NyxWeb::Ftp::SetLog(*session->m_pRecord, log);
}

NYXWEB_API void FTP_SetNotifyWindow(CNUFtpSession* session, CWnd* window, UINT message)
{
    if (session && session->m_pRecord)
        NyxWeb::Ftp::SetNotifyWindow(*session->m_pRecord, window, message);
}

NYXWEB_API int FTP_FtpFile(CNUFtpSession* session, const wchar_t* remotePath, const wchar_t* localPath)
{
    // The first flag selects upload, the second whether to wait for the end; FTP_FtpFolder passes
    // true for both.
    return NyxWeb::Ftp::StartTransfer(session, remotePath, localPath, true, false);
}

NYXWEB_API int FTP_FtpGetFile(CNUFtpSession* session, const wchar_t* remotePath, const wchar_t* localPath)
{
    return NyxWeb::Ftp::StartTransfer(session, remotePath, localPath, false, false);
}

NYXWEB_API int FTP_Cancel(CNUFtpSession* session)
{
    // With no Internet handle open, the result is 0 and the keep-connection flag stays as it was.
    if (!session || !session->m_pRecord || !session->m_pRecord->m_hInternet)
        return 0;
    CNUFtpTransfer& record = *session->m_pRecord;
    // From now on every transfer of the session closes its connection when it ends.
    record.m_bKeepConnection = 0;
    // Called on the host's thread while the worker may be inside a WinINet call on these handles.
    // The record itself stays, since the session still holds its reference.
    NyxWeb::Ftp::CloseConnection(record);
    return 1;
}

NYXWEB_API void FTP_EndSession(CNUFtpSession* session)
{
    if (!session)
        return;
    if (session->m_pRecord) {
        // A running worker holds its own reference, so the record can outlive the session. If none
        // runs, this call closes the connection and destroys the record here.
        NyxWeb::Ftp::ReleaseRecord(session->m_pRecord);
        session->m_pRecord = nullptr;
    }
    delete session;
}

} // extern "C"
