// CWinThread and AfxBeginThread: worker threads with MFC's auto-delete rule (see afxwin.h).
#include <afxwin.h>

CWinThread::CWinThread(AFX_THREADPROC procedure, LPVOID parameter)
    : m_pfnThreadProc(procedure), m_pThreadParams(parameter)
{
}

CWinThread::~CWinThread()
{
    // Closing the handle does not stop the thread; it only gives up this object's hold on it.
    if (m_hThread)
        ::CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD createFlags, UINT stackSize, LPSECURITY_ATTRIBUTES attributes)
{
    if (m_hThread) {
        SetLastError(ERROR_INVALID_OPERATION);
        return FALSE;
    }
    // Always started suspended, so that m_hThread is set before the procedure can run and end.
    const HANDLE thread = ::CreateThread(attributes, stackSize, &CWinThread::Entry, this,
                                         createFlags | CREATE_SUSPENDED, &m_nThreadID);
    if (!thread)
        return FALSE;
    m_hThread = thread;
    // Once resumed, an auto-deleting object may be gone at any moment, so the local handle is used
    // and no member may be touched after this.
    if (!(createFlags & CREATE_SUSPENDED))
        ::ResumeThread(thread);
    return TRUE;
}

void CWinThread::Delete()
{
    // Auto-delete requires that the object was made with new.
    if (m_bAutoDelete)
        delete this;
}

DWORD WINAPI CWinThread::Entry(LPVOID self)
{
    auto* thread = static_cast<CWinThread*>(self);
    // The exit code is held in a local because Delete may free the object before the return.
    const UINT exitCode = thread->m_pfnThreadProc(thread->m_pThreadParams);
    thread->Delete();
    return exitCode;
}

CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC procedure, LPVOID parameter, int priority, UINT stackSize,
                                  DWORD createFlags, LPSECURITY_ATTRIBUTES attributes)
{
    auto* thread = new CWinThread(procedure, parameter);
    // Created suspended whatever the caller asked, so that the priority is set before the
    // procedure runs.
    if (!thread->CreateThread(createFlags | CREATE_SUSPENDED, stackSize, attributes)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(priority);
    // With auto-delete on, the returned pointer is good only until the procedure ends. A caller
    // that needs it longer passes CREATE_SUSPENDED and clears m_bAutoDelete before resuming.
    if (!(createFlags & CREATE_SUSPENDED))
        thread->ResumeThread();
    return thread;
}
