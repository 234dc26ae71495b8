// CFtpConnection: an FTP connection that is logged in once it exists.
#include <afxinet.h>

// Connects in the constructor body and throws on failure, so a fully constructed object has a
// non-null handle. A null session is passed on as a null handle for InternetConnectW to judge.
CFtpConnection::CFtpConnection(CInternetSession* session, LPCTSTR server, LPCTSTR userName, LPCTSTR password,
                               DWORD_PTR context, INTERNET_PORT port, BOOL passive)
    : CInternetConnection(session, server, port, context)
{
    m_hConnection =
        InternetConnectW(session ? static_cast<HINTERNET>(*session) : nullptr, server, port, userName,
                         password, INTERNET_SERVICE_FTP, passive ? INTERNET_FLAG_PASSIVE : 0, context);
    if (!m_hConnection)
        AfxThrowInternetException(context);
}
