// CFtpFileFind: FtpFindFirstFileW and InternetFindNextFileW in CFileFind's one-ahead manner.
#include <afxinet.h>

#include <utility>

// Walks a listing one entry ahead: FindFile fetches the first entry into m_next, and FindNextFile
// moves it to m_found before fetching another. The getters give empty results until FindNextFile
// has run once.
CFtpFileFind::CFtpFileFind(CFtpConnection* connection, DWORD_PTR context)
    : m_pConnection(connection), m_dwContext(context)
{
}

CFtpFileFind::~CFtpFileFind()
{
    Close();
}

void CFtpFileFind::Close()
{
    if (m_hContext)
        InternetCloseHandle(std::exchange(m_hContext, nullptr));
    m_bHasFound = m_bHasNext = false;
}

BOOL CFtpFileFind::FindFile(LPCTSTR name, DWORD flags)
{
    // Ends the previous search first, since the connection allows one at a time.
    Close();
    if (!m_pConnection) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    m_hContext = FtpFindFirstFileW(*m_pConnection, name, &m_next, flags, m_dwContext);
    m_bHasNext = m_hContext != nullptr;
    return m_bHasNext ? TRUE : FALSE;
}

BOOL CFtpFileFind::FindNextFile()
{
    if (!m_bHasNext) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    m_found = m_next;
    m_bHasFound = true;
    m_bHasNext = InternetFindNextFileW(m_hContext, &m_next) != FALSE;
    // FALSE means that m_found is the last entry, not that it is missing, so callers must still
    // use it. A failed fetch ends the search the same way.
    return m_bHasNext ? TRUE : FALSE;
}

ULONGLONG CFtpFileFind::GetLength() const
{
    return m_bHasFound ? (static_cast<ULONGLONG>(m_found.nFileSizeHigh) << 32) | m_found.nFileSizeLow : 0;
}

std::wstring CFtpFileFind::GetFileName() const
{
    return m_bHasFound ? std::wstring(m_found.cFileName) : L"";
}

BOOL CFtpFileFind::IsDirectory() const
{
    return m_bHasFound && (m_found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}
