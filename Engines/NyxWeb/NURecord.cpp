/*
 * Builds download records, counts their holders under each record's own lock, and tears a record
 * down when the last holder lets go. A record enters the registry once it is constructed and
 * leaves it before it is deleted. Setting its cancel flag finds the record through the registry by
 * the flag's address and closes the request handle.
 */
#include "NURecord.h"

#include "NUBaseInterface.h"
#include "NUGet.h"
#include "NURegistry.h"

namespace {

constexpr DWORD RecordSpinCount = 4000;

void Lock(CRITICAL_SECTION& lock)
{
    if (!TryEnterCriticalSection(&lock))
        EnterCriticalSection(&lock);
}

} // namespace

CNUGet::CNUGet()
    : m_pWorkerThread(nullptr), m_pInterface(nullptr), m_bOwnsInterface(FALSE), m_pNotifyWnd(nullptr),
      m_nNotifyMessage(0), m_nReadSize(NyxWeb::NU::ReadBufferSize - 1),
      m_pReadBuffer(new BYTE[NyxWeb::NU::ReadBufferSize]), m_urlParts{}, m_nStatus(0), m_bConditional(FALSE),
      m_nReferenceTime(0), m_bKeepConnection(TRUE), m_pszQuestion(nullptr), m_bReadToString(FALSE),
      m_pTargetString(nullptr), m_nRefCount(1), m_bInterfaceDriven(FALSE), m_nWriteToObject(FALSE),
      m_pTargetFile(nullptr), m_pOwner(nullptr)
{
    InitializeCriticalSection(&m_lock);
    SetCriticalSectionSpinCount(&m_lock, RecordSpinCount);
    // WinINet reads dwStructSize to recognise the structure, so it is set here and again in
    // FreeURLParts after the zeroing.
    m_urlParts.dwStructSize = sizeof(URL_COMPONENTSW);
}

// The CFile member closes the file if it is still open.
CNUGet::~CNUGet()
{
    DeleteCriticalSection(&m_lock);
}

// The flag is stored before the request closes, so code that wakes up because of the close can
// already see the cancellation. Assigning 0 only resets the flag.
CNUCancelFlag& CNUCancelFlag::operator=(LONG flag)
{
    value.store(flag);
    if (flag != 0)
        NyxWeb::NU::CloseRequestOf(this);
    return *this;
}

namespace NyxWeb::NU {

// The flag lies inside a registered record; a reference keeps the record while its request closes.
void CloseRequestOf(const CNUCancelFlag* flag)
{
    CNUGet* record = FindRecordHolding(flag, sizeof(CNUGet));
    if (record == nullptr)
        return;
    record->m_hRequest.Close();
    ReleaseRecord(record);
}

CNUGet* CreateRecord(const RecordOrigin& origin)
{
    auto* record = new CNUGet;
    record->m_pInterface = origin.userInterface;
    record->m_bOwnsInterface = origin.ownsInterface ? TRUE : FALSE;
    record->m_bInterfaceDriven = origin.interfaceDriven ? TRUE : FALSE;
    record->m_pOwner = origin.owner;
    RegisterRecord(record);
    return record;
}

void AddRecordReference(CNUGet* record)
{
    Lock(record->m_lock);
    ++record->m_nRefCount;
    LeaveCriticalSection(&record->m_lock);
}

void ReleaseRecord(CNUGet* record)
{
    Lock(record->m_lock);
    // The result is copied while the lock is held, since another holder may change the count right
    // afterwards. With a session and a worker holding the record, the first release gets 1 and
    // returns; the second gets 0 and goes on to the teardown. The lock is left first because it
    // lives in the record being deleted.
    const LONG remaining = --record->m_nRefCount;
    LeaveCriticalSection(&record->m_lock);
    if (remaining > 0)
        return;

    record->m_bKeepConnection = FALSE;
    FreeURLParts(*record);
    // The connection was opened from the Internet handle, so it closes before its parent.
    record->m_hConnection.Close();
    record->m_hInternet.Close();
    delete[] record->m_pReadBuffer;
    record->m_pReadBuffer = nullptr;
    record->m_strRedirectURL.Empty();
    UnregisterRecord(record);
    // Records made by NU_BeginSessionEx do not own their interface, so the host's object outlives
    // them.
    if (record->m_bOwnsInterface && record->m_pInterface != nullptr)
        delete record->m_pInterface;
    delete record;
}

void FreeURLParts(CNUGet& record)
{
    URL_COMPONENTSW& parts = record.m_urlParts;
    for (LPWSTR buffer : {parts.lpszHostName, parts.lpszUserName, parts.lpszPassword, parts.lpszUrlPath})
        delete[] buffer;
    // Clearing the freed pointers lets this run again on the same record: delete[] ignores null.
    parts = URL_COMPONENTSW{};
    parts.dwStructSize = sizeof(URL_COMPONENTSW);
}

} // namespace NyxWeb::NU
