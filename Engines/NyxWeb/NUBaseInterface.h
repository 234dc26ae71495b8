#pragma once
// The user-interface object a host binds to an NU session: typically a progress dialog with a modal
// loop of its own. Sessions and downloads call it at fixed points of their life; results of type int
// are Windows-style booleans. Only Done has no default: every interface must hear how a download ended.
#include "NyxWebAPI.h"

#include <NyxString.h>

class CWnd;
class CNUGet;

// The base of every NU interface object; the defaults of its operations answer "no" (0) and do nothing.
class NYXWEB_API CNUBaseInterface {
  public:
    CNUBaseInterface();
    // The base holds no state: copying and assigning change nothing.
    //@{
    CNUBaseInterface(const CNUBaseInterface& other);
    CNUBaseInterface& operator=(const CNUBaseInterface& other);
    //@}
    virtual ~CNUBaseInterface();

    // Called by NU_BeginSessionEx with the fields of its NU_SESSIONINFO; nonzero gives the session its
    // download record.
    virtual int OpenInterface(CWnd* parent, const wchar_t* text, int value, unsigned int flags);
    // Called before each download; nonzero lets it start. The interface may set the record's
    // notification window and message, question, targets, and later its cancel flag.
    virtual int Init(CNUGet* record, NyxStringT<wchar_t>& url, NyxStringT<wchar_t>& localPath);
    // The host's thread stays here while the download runs.
    virtual int StartModalLoop();
    // After each download, whether or not it ran.
    virtual void Intermission();
    // Nonzero when the object can serve a session; 0 by default.
    virtual int IsValidInterface();
    // Called once by NU_EndSessionEx before the record is released.
    virtual int CloseInterface();
    // A notification (NU_NOTIFY_*) the host forwards from its window.
    virtual void UpdateInterface(unsigned long message, unsigned long long wParam, long long lParam);
    // Asked by the host to give up the current download (typically by setting the record's
    // m_bCancel); does nothing by default.
    virtual void Cancel();
    // Called on the download worker's thread with the session (a CNUSession*) and the download's status.
    virtual void Done(void* session, int status) = 0;
};
