// CInternetSession and the connections made from it.
#include <afxinet.h>

#include <utility>

CInternetSession::CInternetSession(LPCTSTR agent, DWORD_PTR context, DWORD accessType, LPCTSTR proxyName,
                                   LPCTSTR proxyBypass, DWORD flags)
    : m_dwContext(context)
{
    m_hSession = InternetOpenW(agent, accessType, proxyName, proxyBypass, flags);
    // Throwing from the constructor means a session that exists started with an open handle. The
    // destructor does not run in this case, and there is nothing to close.
    if (!m_hSession)
        AfxThrowInternetException(context);
}

CInternetSession::~CInternetSession()
{
    Close();
}

void CInternetSession::Close()
{
    // The exchange nulls the member as its handle is passed on, so a second Close, or the
    // destructor after an explicit Close, does nothing.
    if (m_hSession)
        InternetCloseHandle(std::exchange(m_hSession, nullptr));
}

CFtpConnection* CInternetSession::GetFtpConnection(LPCTSTR server, LPCTSTR userName, LPCTSTR password,
                                                   INTERNET_PORT port, BOOL passive)
{
    return new CFtpConnection(this, server, userName, password, m_dwContext, port, passive);
}

// Only records where to connect; no handle is opened here, and a null server name is kept as an
// empty string.
CInternetConnection::CInternetConnection(CInternetSession* session, LPCTSTR server, INTERNET_PORT port,
                                         DWORD_PTR context)
    : m_pSession(session), m_strServerName(server ? server : L""), m_nPort(port), m_dwContext(context)
{
}

CInternetConnection::~CInternetConnection()
{
    Close();
}

void CInternetConnection::Close()
{
    if (m_hConnection)
        InternetCloseHandle(std::exchange(m_hConnection, nullptr));
}
