#pragma once
// NU sessions: the host opens a session bound to an interface object of its own, fetches URLs into
// local files one after another with NU_GetURLEx, and ends the session. All entry points are plain
// functions exported by their undecorated names, called from one host thread.
#include "NyxWebAPI.h"

class CWnd;
class CNUBaseInterface;
class CNUGet;

// The session handle the host receives.
class NYXWEB_API CNUSession {
  public:
    virtual ~CNUSession();
    // The host's interface object (set by NU_BeginSessionEx; not owned).
    CNUBaseInterface* m_pInterface = nullptr;
    // The download record; null when the interface refused to open, and once the session released it.
    CNUGet* m_pRecord = nullptr;
};

// The argument record of NU_BeginSessionEx. The last four fields go to OpenInterface unchanged.
struct NU_SESSIONINFO {
    CNUBaseInterface* pInterface; // the session's interface object (not owned)
    CWnd* pParentWnd;             // OpenInterface's parent
    const wchar_t* pszText;       // OpenInterface's text
    int nValue;                   // OpenInterface's value
    unsigned int nFlags;          // OpenInterface's flags
};

extern "C" {
// A session without an interface; the arguments are not used. Null on failure.
NYXWEB_API CNUSession* NU_BeginSession(void* reserved1, void* reserved2, void* reserved3);
// A session bound to info->pInterface; it gets a download record only if OpenInterface agrees.
NYXWEB_API CNUSession* NU_BeginSessionEx(NU_SESSIONINFO* info);
// Fetches url into localPath (or the target the interface names) and returns only when the download
// has ended: the HTTP code, 304 when the local file is current, 401 when the server could not be
// reached or asked, 12017 when cancelled, 0 when nothing was stored.
NYXWEB_API int NU_GetURLEx(CNUSession* session, const wchar_t* url, const wchar_t* localPath);
// The last URL a download of the session was redirected to; null for a session without a record.
NYXWEB_API const wchar_t* NU_GetRedirectURL(CNUSession* session);
NYXWEB_API void NU_EndSession(CNUSession* session);
// The end call for sessions from NU_BeginSessionEx: closes the interface, then releases the record.
NYXWEB_API void NU_EndSessionEx(CNUSession* session);
}
