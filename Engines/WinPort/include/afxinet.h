#pragma once
// WinPort's MFC subset: the Internet classes the library uses for FTP. CInternetSession owns a
// WinINet session; GetFtpConnection connects and logs in and returns a new CFtpConnection the caller
// deletes; CFtpFileFind searches a connection in the manner of CFileFind. Failures to create a
// session or a connection throw CInternetException* (THROW / CATCH), as MFC does; searches report
// failure by their results. Written on the WinINet functions only.
#include "afxwin.h"
#include <wininet.h>

#include <string>

// What this header declares is what libWinPort.so exports: the library is built with hidden
// visibility, so its engines stay its own.
#if !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

class CFtpConnection;

class CInternetException : public CException {
  public:
    explicit CInternetException(DWORD error);

    DWORD_PTR m_dwContext = 0;
    DWORD m_dwError;

  protected:
    // The WinINet (or system) text of the error.
    std::wstring Describe() const override;
};

// Throws a new CInternetException; an error of 0 takes the calling thread's last error.
[[noreturn]] void AFXAPI AfxThrowInternetException(DWORD_PTR context, DWORD error = 0);

class CInternetSession : public CObject {
  public:
    // Opens the WinINet session or throws CInternetException*.
    explicit CInternetSession(LPCTSTR agent = nullptr, DWORD_PTR context = 1,
                              DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG, LPCTSTR proxyName = nullptr,
                              LPCTSTR proxyBypass = nullptr, DWORD flags = 0);
    // Closes the session, and with it every connection still open on it.
    ~CInternetSession() override;

    // Connects and logs in (user and password null: anonymous) or throws CInternetException*.
    CFtpConnection* GetFtpConnection(LPCTSTR server, LPCTSTR userName = nullptr, LPCTSTR password = nullptr,
                                     INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER, BOOL passive = FALSE);
    virtual void Close();

    DWORD_PTR GetContext() const { return m_dwContext; }
    operator HINTERNET() const { return m_hSession; }

  protected:
    HINTERNET m_hSession = nullptr;
    DWORD_PTR m_dwContext;
};

class CInternetConnection : public CObject {
  public:
    // Closes the connection if it is still open.
    ~CInternetConnection() override;
    virtual void Close();

    CInternetSession* GetSession() const { return m_pSession; }
    const std::wstring& GetServerName() const { return m_strServerName; }
    DWORD_PTR GetContext() const { return m_dwContext; }
    operator HINTERNET() const { return m_hConnection; }

  protected:
    CInternetConnection(CInternetSession* session, LPCTSTR server, INTERNET_PORT port, DWORD_PTR context);

    HINTERNET m_hConnection = nullptr;
    CInternetSession* m_pSession;
    std::wstring m_strServerName;
    INTERNET_PORT m_nPort;
    DWORD_PTR m_dwContext;
};

class CFtpConnection : public CInternetConnection {
  public:
    // Connects and logs in or throws CInternetException*.
    CFtpConnection(CInternetSession* session, LPCTSTR server, LPCTSTR userName = nullptr,
                   LPCTSTR password = nullptr, DWORD_PTR context = 0,
                   INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER, BOOL passive = FALSE);
};

// A search of an FTP connection. FindFile starts it and holds the first entry back; each
// FindNextFile makes the next entry the current one and answers whether one more follows, so the
// last entry is current after a FALSE. The attribute functions read the current entry.
class CFtpFileFind : public CObject {
  public:
    explicit CFtpFileFind(CFtpConnection* connection, DWORD_PTR context = 1);
    ~CFtpFileFind() override;

    // False (with WinINet's last error, ERROR_NO_MORE_FILES when nothing matched) when the search
    // cannot start.
    virtual BOOL FindFile(LPCTSTR name = nullptr, DWORD flags = INTERNET_FLAG_RELOAD);
    virtual BOOL FindNextFile();
    void Close();

    ULONGLONG GetLength() const;
    std::wstring GetFileName() const;
    BOOL IsDirectory() const;

  protected:
    CFtpConnection* m_pConnection;
    DWORD_PTR m_dwContext;
    HINTERNET m_hContext = nullptr;
    WIN32_FIND_DATAW m_found{};
    WIN32_FIND_DATAW m_next{};
    bool m_bHasFound = false;
    bool m_bHasNext = false;
};

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif
