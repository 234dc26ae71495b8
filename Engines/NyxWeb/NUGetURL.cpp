// NU_GetURLEx on the host's thread: take the local file's time, prepare the record, let the
// interface look at it, and run the worker while the interface's modal loop runs. The local file
// itself is left alone here: the worker replaces it only with a complete new body (NUTargetFile.h).
#include "NUSession.h"

#include "LibraryStartup.h"
#include "NUBaseInterface.h"
#include "NUDownloadWorker.h"
#include "NUGet.h"
#include "NURecord.h"
#include "NUReferenceTime.h"
#include "NUTargetFile.h"

#include <afxwin.h>

#include <NyxPath.h>

namespace {

using namespace NyxWeb::NU;

// The local file's time makes the request conditional. A URL with a query names content that a file
// time says nothing about, so its request is not conditional; the file stays until a new body
// replaces it. A temporary file that an interrupted run left behind goes.
std::optional<int64_t> ReferenceTimeOf(const NyxStringT<wchar_t>& url, const NyxStringT<wchar_t>& path)
{
    if (!path.IsEmpty())
        RemoveIfExists(TemporaryName(path));
    const NyxUtils::Time lastWrite = SystemIO::File::GetLastWriteTime(path);
    if (lastWrite.IsZero() || url.Find(L'?') >= 0)
        return std::nullopt;
    return FileReferenceTime(lastWrite);
}

void PrepareRecord(CNUGet& record, const NyxStringT<wchar_t>& url, const NyxStringT<wchar_t>& path,
                   const std::optional<int64_t>& referenceTime)
{
    // The target string of an earlier download may be gone by now: the interface names the target
    // again along with the flag.
    record.m_bReadToString = FALSE;
    record.m_pTargetString = nullptr;
    record.m_strURL = url;
    record.m_strLocalPath = path;
    record.m_bConditional = referenceTime.has_value() ? TRUE : FALSE;
    record.m_nReferenceTime = referenceTime.value_or(CurrentSeconds());
    record.m_pszQuestion = nullptr;
    record.m_nWriteToObject = FALSE;
    record.m_pTargetFile = nullptr;
}

// The thread is started suspended and kept (no auto-delete) so that its handle can be waited on
// after the worker has ended; it starts running only once the record names it.
int RunWorker(CNUGet& record, CNUBaseInterface* userInterface)
{
    AddRecordReference(&record);
    CWinThread* thread =
        AfxBeginThread(WorkerProcedure, &record, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) {
        ReleaseRecord(&record);
        return 0;
    }
    thread->m_bAutoDelete = FALSE;
    record.m_pWorkerThread = thread;
    thread->ResumeThread();
    if (userInterface != nullptr)
        userInterface->StartModalLoop();
    WaitForSingleObject(thread->m_hThread, INFINITE);
    delete thread;
    return record.m_nStatus;
}

// The worker reports every status to the interface's Done itself, 110 included, so nothing is added
// here: the interface hears exactly one Done per download that ran.
int Download(CNUGet& record, NyxStringT<wchar_t> url, NyxStringT<wchar_t> path)
{
    CNUBaseInterface* userInterface = record.m_pInterface;
    int status = 0;
    if (userInterface == nullptr || userInterface->Init(&record, url, path))
        status = RunWorker(record, userInterface);
    if (userInterface != nullptr)
        userInterface->Intermission();
    return status;
}

} // namespace

extern "C" int NU_GetURLEx(CNUSession* session, const wchar_t* url, const wchar_t* localPath)
{
    if (!NyxWeb::IsLibraryInitialized() || session == nullptr || url == nullptr)
        return 0;
    const NyxStringT<wchar_t> urlText(url);
    const NyxStringT<wchar_t> path(localPath != nullptr ? localPath : L"");
    const std::optional<int64_t> referenceTime = ReferenceTimeOf(urlText, path);
    int status = 0;
    if (CNUGet* record = session->m_pRecord) {
        // The interface may end the session from inside its modal loop; this hold keeps the record
        // until the download is over.
        AddRecordReference(record);
        PrepareRecord(*record, urlText, path, referenceTime);
        status = Download(*record, urlText, path);
        ReleaseRecord(record);
    }
    return status;
}
