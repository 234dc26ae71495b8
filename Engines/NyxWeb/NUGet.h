#pragma once
// CNUGet: the download record of an NU session. Host interface code reads and writes its fields
// directly (Init gets its address), so their order and widths are part of the interface with the
// host. Records are made and released only by the library (see NURecord.h).
#include "InternetHandle.h"
#include "NyxWebAPI.h"

#include <afxwin.h>
#include <wininet.h>

#include <NyxString.h>

#include <atomic>
#include <cstdint>

class CNUBaseInterface;
class CNUSession;

// The record's cancel flag, 32 bits wide. An interface sets it on the host's thread while the worker
// may be blocked in a read of a stalled body or in a send whose answer trickles in; setting it also
// closes the download's request handle there and then, which ends that call at once instead of at
// the receive time-out.
class NYXWEB_API CNUCancelFlag {
  public:
    CNUCancelFlag() = default;
    CNUCancelFlag(const CNUCancelFlag&) = delete;
    CNUCancelFlag& operator=(const CNUCancelFlag&) = delete;

    // Sets the flag (nonzero cancels) and, when it cancels a running download, closes its request.
    CNUCancelFlag& operator=(LONG flag);
    // The flag as last set; 0 until the download is cancelled.
    //@{
    LONG load() const { return value.load(); }
    operator LONG() const { return value.load(); }
    //@}

  private:
    std::atomic<LONG> value{0};
};

// The download record (see above).
class CNUGet {
  public:
    // Guards m_nRefCount; spin count 4000.
    CRITICAL_SECTION m_lock;
    // The running download worker; null when none.
    CWinThread* m_pWorkerThread;
    // Nonzero: the download is cancelled. Written by the interface on the host's thread, read by the
    // worker and its status callback.
    CNUCancelFlag m_bCancel;
    // The WinINet session of the downloads; null when none is open.
    NyxWeb::InternetHandle m_hInternet;
    // The connection to the current server; null when none is open.
    NyxWeb::InternetHandle m_hConnection;
    // The request of the running download; null otherwise. Also closed by the host's thread when the
    // cancel flag is set.
    NyxWeb::InternetHandle m_hRequest;
    // The session's interface (null in records made by NU_BeginSession, unless the host puts one here).
    CNUBaseInterface* m_pInterface;
    // Nonzero: releasing the record deletes m_pInterface.
    BOOL m_bOwnsInterface;
    // Receives the posted notifications through its m_hWnd; null: none are posted. Set by the interface.
    CWnd* m_pNotifyWnd;
    // Message number of every posted notification. Set by the interface.
    UINT m_nNotifyMessage;
    // Bytes asked of each read, and the buffer they go into (owned).
    LONG m_nReadSize;
    BYTE* m_pReadBuffer; // m_nReadSize bytes
    // The local file being written.
    CFile m_file;
    // Text of the last WinINet status notification.
    NyxStringT<wchar_t> m_strStatusText;
    NyxStringT<wchar_t> m_strURL;       // of the current or last download
    NyxStringT<wchar_t> m_strLocalPath; // the file the current or last download writes
    // The cracked URL; the host-name, user-name, password and path buffers belong to the record.
    URL_COMPONENTSW m_urlParts;
    // Result of the current or last download. Written by the worker, read by the host's thread.
    std::atomic<LONG> m_nStatus;
    // Nonzero: the request carries If-Modified-Since with m_nReferenceTime.
    BOOL m_bConditional;
    // Seconds since 1970-01-01 UTC: the local file's time (conditional) or the start time.
    int64_t m_nReferenceTime;
    // Nonzero: the Internet and connection handles stay open between downloads.
    BOOL m_bKeepConnection;
    // "host#port#user#password" of the open connection.
    NyxStringT<wchar_t> m_strConnectionKey;
    // A yes/no question asked before a conditional download; null: none.
    const wchar_t* m_pszQuestion;
    // Nonzero: the body goes into *m_pTargetString (decoded as UTF-8).
    BOOL m_bReadToString;
    NyxStringT<wchar_t>* m_pTargetString; // not owned
    // Holders of the record: the session, and a running worker.
    LONG m_nRefCount;
    // 1: status texts are not posted to the notification window.
    BOOL m_bInterfaceDriven;
    // The value 1: the body goes to *m_pTargetFile.
    BOOL m_nWriteToObject;
    CFile* m_pTargetFile; // not owned
    // The last URL WinINet reported a redirect to.
    NyxStringT<wchar_t> m_strRedirectURL;
    // The session owning the record; passed to CNUBaseInterface::Done.
    CNUSession* m_pOwner;

    // Made and destroyed by NyxWeb::NU::CreateRecord and ReleaseRecord only.
    CNUGet();
    ~CNUGet();
    CNUGet(const CNUGet&) = delete;
    CNUGet& operator=(const CNUGet&) = delete;
};

static_assert(sizeof(std::atomic<LONG>) == sizeof(LONG) && sizeof(CNUCancelFlag) == sizeof(LONG),
              "the record's 32-bit flags keep their width");
