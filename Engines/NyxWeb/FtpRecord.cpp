/*
 * Creates the shared transfer records and manages their lifetime, along with the log and window
 * they report to. CreateRecord registers a record whose one reference belongs to the caller;
 * AddRecordReference and ReleaseRecord then count its holders under the record's lock. The final
 * release closes the handles, unregisters the record and deletes it, in that order.
 */
#include "FtpRecord.h"
#include "FtpRegistry.h"
#include "TransferNotifications.h"

namespace {

constexpr DWORD RecordSpinCount = 4000;

NyxStringT<wchar_t> Text(const wchar_t* text)
{
    return text ? NyxStringT<wchar_t>(text) : NyxStringT<wchar_t>();
}

} // namespace

CNUFtpTransfer::CNUFtpTransfer(const wchar_t* server, unsigned int port, const wchar_t* userName,
                               const wchar_t* password)
    : m_nReadSize(NyxWeb::Ftp::PieceSize), m_pBuffer(new BYTE[NyxWeb::Ftp::PieceSize + 1]),
      m_strServer(Text(server)), m_strUserName(Text(userName)), m_strPassword(Text(password)), m_nPort(port)
{
    InitializeCriticalSection(&m_lock);
    SetCriticalSectionSpinCount(&m_lock, RecordSpinCount);
}

// The CFile member closes the local file if it is still open.
CNUFtpTransfer::~CNUFtpTransfer()
{
    delete[] m_pBuffer;
    DeleteCriticalSection(&m_lock);
}

CNUFtpSession::~CNUFtpSession() = default;

namespace NyxWeb::Ftp {

CNUFtpTransfer* CreateRecord(const wchar_t* server, unsigned int port, const wchar_t* userName,
                             const wchar_t* password)
{
    auto* record = new CNUFtpTransfer(server, port, userName, password);
    RegisterRecord(record);
    return record;
}

void AddRecordReference(CNUFtpTransfer* record)
{
    EnterCriticalSection(&record->m_lock);
    ++record->m_nRefCount;
    LeaveCriticalSection(&record->m_lock);
}

void ReleaseRecord(CNUFtpTransfer* record)
{
    EnterCriticalSection(&record->m_lock);
    // The count is copied inside the lock because another holder may delete the record once the
    // lock is left. With a session and one worker, the first release leaves 1 and returns; the
    // second leaves 0 and goes on to destroy.
    const LONG remaining = --record->m_nRefCount;
    LeaveCriticalSection(&record->m_lock);
    if (remaining > 0)
        return;
    // Closing reports its last notifications while the record is still registered and whole.
    record->m_bKeepConnection = 0;
    CloseConnection(*record);
    // Unregistered before the memory is freed, so the registry never lists a deleted record.
    UnregisterRecord(record);
    delete record;
}

void CloseConnection(CNUFtpTransfer& record)
{
    record.m_hConnection.Close();
    record.m_hInternet.Close();
}

void AppendToLog(CNUFtpTransfer& record, const NyxStringT<wchar_t>& text)
{
    EnterCriticalSection(&record.m_lock);
    if (record.m_pLog)
        *record.m_pLog += text;
    LeaveCriticalSection(&record.m_lock);
}

void ReportStatusText(CNUFtpTransfer& record, const NyxStringT<wchar_t>& text)
{
    EnterCriticalSection(&record.m_lock);
    TransferNotifications::PostText(record.m_pNotifyWnd, record.m_nNotifyMessage, text);
    // The log gets a line break after each status text, while the window receives the text alone;
    // AppendToLog adds nothing of its own.
    if (record.m_pLog)
        *record.m_pLog += text + L"\r\n";
    LeaveCriticalSection(&record.m_lock);
}

void SetNotifyWindow(CNUFtpTransfer& record, CWnd* window, UINT message)
{
    EnterCriticalSection(&record.m_lock);
    record.m_pNotifyWnd = window;
    record.m_nNotifyMessage = message;
    LeaveCriticalSection(&record.m_lock);
}

void SetLog(CNUFtpTransfer& record, NyxStringT<wchar_t>* log)
{
    // Waits for an append in progress, so after passing null the host may destroy its old log
    // text.
    EnterCriticalSection(&record.m_lock);
    record.m_pLog = log;
    LeaveCriticalSection(&record.m_lock);
}

} // namespace NyxWeb::Ftp
