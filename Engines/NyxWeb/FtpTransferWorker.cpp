#include "FtpTransferWorker.h"
#include "FileReadAhead.h"
#include "FileWriteBehind.h"
#include "FtpRecord.h"
#include "FtpStatusCallback.h"
#include "TransferConnection.h"
#include "TransferNotifications.h"
#include "TransferStatus.h"

#include <afxinet.h>
#include <afxwin.h>

#include <algorithm>
#include <memory>
#include <string>

namespace NyxWeb::Ftp {

namespace {

namespace Notify = NyxWeb::TransferNotifications;
namespace Status = NyxWeb::TransferStatus;

NyxStringT<wchar_t> Text(const wchar_t* text)
{
    return text ? NyxStringT<wchar_t>(text) : NyxStringT<wchar_t>();
}

INTERNET_PORT PortOf(const CNUFtpTransfer& record)
{
    return static_cast<INTERNET_PORT>(record.m_nPort & 0xFFFF);
}

// Posts the percentage of `done` when it differs from the one posted last (-1: none yet).
void PostProgress(CNUFtpTransfer& record, unsigned long long done, unsigned long long total, long long& posted)
{
    const long long percent = Notify::Percentage(done, total);
    if (percent == posted)
        return;
    posted = percent;
    Notify::PostProgress(record.m_pNotifyWnd, record.m_nNotifyMessage, percent);
}

void PostFinalProgress(CNUFtpTransfer& record)
{
    Notify::PostProgress(record.m_pNotifyWnd, record.m_nNotifyMessage, 100);
}

// Opens the Internet handle if there is none and makes sure the connection is to the session's
// server with its credentials: an open one with the same key serves again. Without a server name
// nothing is connected.
bool Connect(CNUFtpTransfer& record)
{
    if (!OpenInternet(record.m_hInternet, &StatusCallback)) {
        record.m_nStatus = Status::CouldNotOpen;
        return false;
    }
    if (record.m_strServer.IsEmpty())
        return false;
    // Flags 0: active-mode FTP.
    const ConnectionTarget target{
        record.m_strServer,   PortOf(record),       static_cast<int>(record.m_nPort),
        record.m_strUserName, record.m_strPassword, record.m_strUserName,
        record.m_strPassword, INTERNET_SERVICE_FTP, reinterpret_cast<DWORD_PTR>(&record)};
    if (!ConnectOrReuse(record.m_hInternet, record.m_hConnection, record.m_strConnectionKey, target)) {
        record.m_nStatus = Status::CouldNotOpen;
        return false;
    }
    return true;
}

// The log line, the connection and the remote name relative to the server's current directory.
bool Start(CNUFtpTransfer& record, bool upload, NyxStringT<wchar_t>& remoteName)
{
    const NyxStringT<wchar_t>& source = upload ? record.m_strLocalPath : record.m_strRemotePath;
    const NyxStringT<wchar_t>& destination = upload ? record.m_strRemotePath : record.m_strLocalPath;
    NyxStringT<wchar_t> line;
    line.Format(L"=== Ftp %s to %s\r\n", source.GetString(), destination.GetString());
    AppendToLog(record, line + L"\r\n");
    record.m_nStatus = Status::NothingMoved;
    if (!Connect(record))
        return false;

    wchar_t buffer[261] = {};
    DWORD length = 260;
    const bool obtained = FtpGetCurrentDirectoryW(record.m_hConnection, buffer, &length) != FALSE;
    NyxStringT<wchar_t> current(obtained ? buffer : L"");
    if (!current.IsEmpty() && current.GetAt(current.GetLength() - 1) != L'/')
        current += L'/';
    remoteName = record.m_strRemotePath;
    if (obtained && record.m_strRemotePath.GetLength() >= current.GetLength() &&
        record.m_strRemotePath.Left(current.GetLength()).CompareNoCase(current) == 0)
        remoteName = record.m_strRemotePath.Mid(current.GetLength());
    return true;
}

// Every folder on the way to the file: a/b/c.txt makes a and a/b; /a/c.txt makes /a.
void CreateDirectories(HINTERNET connection, const NyxStringT<wchar_t>& name)
{
    const bool absolute = name.GetAt(0) == L'/';
    NyxStringT<wchar_t> prefix(absolute ? L"/" : L"");
    for (int i = absolute ? 1 : 0; i < name.GetLength(); ++i) {
        if (name.GetAt(i) == L'/')
            FtpCreateDirectoryW(connection, prefix);
        prefix += name.GetAt(i);
    }
}

// Sends the local file through the open remote file, read ahead in large pieces and sent in the
// record's. A local file that cannot be opened sends nothing; one that fails while it is read is
// shown to the user by its own name.
void SendData(CNUFtpTransfer& record)
{
    TRY
    {
        if (!record.m_localFile.Open(record.m_strLocalPath, CFile::modeRead))
            return;
        FileReadAhead local(record.m_localFile);
        const ULONGLONG total = record.m_localFile.GetLength();
        ULONGLONG sent = 0;
        long long posted = -1;
        for (;;) {
            const UINT read = local.Read(record.m_pBuffer, static_cast<UINT>(record.m_nReadSize));
            if (read == 0) {
                PostFinalProgress(record);
                record.m_nStatus = Status::DataMoved;
                record.m_localFile.Close();
                return;
            }
            DWORD written = 0;
            if (!InternetWriteFile(record.m_hFile, record.m_pBuffer, read, &written)) {
                record.m_localFile.Close();
                return;
            }
            sent += written;
            if (total != 0)
                PostProgress(record, sent, total, posted);
        }
    }
    CATCH(CFileException, e)
    {
        record.m_localFile.Abort();
        Notify::ShowFileError(record.m_strLocalPath);
    }
    END_CATCH
}

// The remote file's size, asked over a connection of its own with the session's login; 0 when the
// server will not tell (then only the final progress notification is posted).
ULONGLONG QuerySize(const CNUFtpTransfer& record)
{
    ULONGLONG size = 0;
    TRY
    {
        CInternetSession session;
        std::unique_ptr<CFtpConnection> connection(session.GetFtpConnection(
            record.m_strServer, record.m_strUserName, record.m_strPassword, PortOf(record)));
        CFtpFileFind find(connection.get(), 1);
        if (find.FindFile(record.m_strRemotePath, INTERNET_FLAG_RAW_DATA)) {
            find.FindNextFile();
            size = find.GetLength();
        }
    }
    CATCH(CInternetException, e)
    {
        size = 0;
    }
    END_CATCH
    return size;
}

// Writes what arrives into the local file through a write-behind buffer, whose bytes are written
// before the file is closed on every way out: a transfer that breaks off leaves what arrived.
void ReceiveData(CNUFtpTransfer& record)
{
    TRY
    {
        if (!record.m_localFile.Open(record.m_strLocalPath, CFile::modeCreate | CFile::modeWrite))
            return;
        FileWriteBehind local(record.m_localFile);
        const ULONGLONG size = QuerySize(record);
        ULONGLONG received = 0;
        long long posted = -1;
        for (;;) {
            DWORD read = 0;
            if (!InternetReadFile(record.m_hFile, record.m_pBuffer, static_cast<DWORD>(record.m_nReadSize),
                                  &read)) {
                local.Flush();
                record.m_localFile.Close();
                return;
            }
            if (read == 0) {
                local.Flush();
                PostFinalProgress(record);
                record.m_nStatus = Status::DataMoved;
                record.m_localFile.Close();
                return;
            }
            local.Write(record.m_pBuffer, read);
            received += read;
            if (size != 0)
                PostProgress(record, received, size, posted);
        }
    }
    CATCH(CFileException, e)
    {
        // The local file could not take the data (a full disk, a write error): it is the one named.
        record.m_localFile.Abort();
        Notify::ShowFileError(record.m_strLocalPath);
    }
    END_CATCH
}

// The thread's last response: the server's latest reply as WinINet keeps it, or an error and no
// text.
std::wstring LastResponse(DWORD& error)
{
    error = 0;
    DWORD length = 0;
    InternetGetLastResponseInfoW(&error, nullptr, &length);
    std::wstring text(length + 1, L'\0');
    length = static_cast<DWORD>(text.size());
    if (!InternetGetLastResponseInfoW(&error, text.data(), &length))
        return {};
    text.resize(std::min<size_t>(length, text.size()));
    return text;
}

// Closing the file handle completes an upload, and the server's answer to it (or the error that
// took its place) becomes the last response. Until that answer the data may have gone nowhere: a
// server out of space says 452 or 552 after taking every byte, and one that drops the control
// connection never says anything. Nothing new in the last response means the platform tells
// nothing here, and the upload stands.
bool CompleteUpload(CNUFtpTransfer& record)
{
    DWORD errorBefore = 0;
    const std::wstring before = LastResponse(errorBefore);
    record.m_hFile.Close();
    DWORD error = 0;
    const std::wstring after = LastResponse(error);
    if (after == before && error == errorBefore)
        return true;
    if (!after.empty())
        return after[0] != L'4' && after[0] != L'5';
    return error == 0;
}

// After the data: the connection is closed, which completes the transfer, and so is the file handle
// it leaves behind.
void EndData(CNUFtpTransfer& record)
{
    record.m_hConnection.Close();
    record.m_hFile.Close();
}

// The remote file did not open. A refusal by the server leaves a working connection for the next
// transfer; anything else (a time-out, a data connection that never came, a dropped connection)
// leaves one that would fail every later transfer of the session, so it goes and the next transfer
// connects afresh.
void OpenFailed(CNUFtpTransfer& record)
{
    const DWORD error = GetLastError();
    record.m_nStatus = Status::CouldNotOpen;
    if (error != ERROR_INTERNET_EXTENDED_ERROR)
        record.m_hConnection.Close();
}

int End(CNUFtpTransfer& record)
{
    if (!record.m_bKeepConnection)
        CloseConnection(record);
    // The final status is in the record before the host hears of the end.
    if (record.m_nStatus == Status::DataMoved)
        record.m_nStatus = Status::Success;
    Notify::PostDone(record.m_pNotifyWnd, record.m_nNotifyMessage);
    return record.m_nStatus;
}

int Upload(CNUFtpTransfer& record)
{
    NyxStringT<wchar_t> name;
    if (Start(record, true, name) && !name.IsEmpty()) {
        CreateDirectories(record.m_hConnection, name);
        record.m_hFile = FtpOpenFileW(record.m_hConnection, name, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY,
                                      reinterpret_cast<DWORD_PTR>(&record));
        if (!record.m_hFile) {
            OpenFailed(record);
        } else {
            SendData(record);
            if (record.m_nStatus == Status::DataMoved && !CompleteUpload(record))
                record.m_nStatus = Status::NothingMoved;
            EndData(record);
        }
    }
    return End(record);
}

int Download(CNUFtpTransfer& record)
{
    NyxStringT<wchar_t> name;
    if (Start(record, false, name)) {
        record.m_hFile = FtpOpenFileW(record.m_hConnection, name, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY,
                                      reinterpret_cast<DWORD_PTR>(&record));
        if (!record.m_hFile) {
            OpenFailed(record);
        } else {
            ReceiveData(record);
            EndData(record);
        }
    }
    return End(record);
}

// Runs the transfer, then lets go of the worker's reference. Whatever escapes the transfer ends it
// with 0, and the host still hears that it ended.
UINT RunWorker(LPVOID parameter, int (*transfer)(CNUFtpTransfer&))
{
    auto* record = static_cast<CNUFtpTransfer*>(parameter);
    int result = 0;
    try {
        result = transfer(*record);
    } catch (CException* e) {
        e->Delete();
        record->m_nStatus = Status::NothingMoved;
        Notify::PostDone(record->m_pNotifyWnd, record->m_nNotifyMessage);
    } catch (...) {
        record->m_nStatus = Status::NothingMoved;
        Notify::PostDone(record->m_pNotifyWnd, record->m_nNotifyMessage);
    }
    record->m_turn.GiveBack();
    ReleaseRecord(record);
    return static_cast<UINT>(result);
}

UINT AFX_CDECL UploadWorker(LPVOID record)
{
    return RunWorker(record, &Upload);
}
UINT AFX_CDECL DownloadWorker(LPVOID record)
{
    return RunWorker(record, &Download);
}

} // namespace

int StartTransfer(CNUFtpSession* session, const wchar_t* remotePath, const wchar_t* localPath, bool upload,
                  bool wait)
{
    if (!session || !session->m_pRecord)
        return 0;
    CNUFtpTransfer& record = *session->m_pRecord;
    // A transfer still running keeps the record until it has ended.
    record.m_turn.Take();
    record.m_strRemotePath = Text(remotePath);
    record.m_strLocalPath = Text(localPath);
    AddRecordReference(&record);
    CWinThread* thread = AfxBeginThread(upload ? &UploadWorker : &DownloadWorker, &record,
                                        THREAD_PRIORITY_NORMAL, 0, wait ? CREATE_SUSPENDED : 0, nullptr);
    if (!thread) {
        record.m_turn.GiveBack();
        ReleaseRecord(&record);
        return Status::NothingMoved;
    }
    record.m_pThread = thread;
    if (!wait)
        return record.m_nStatus;
    // The caller waits for this thread, so it must outlive the transfer.
    thread->m_bAutoDelete = FALSE;
    thread->ResumeThread();
    WaitForSingleObject(thread->m_hThread, INFINITE);
    record.m_pThread = nullptr;
    delete thread;
    return record.m_nStatus;
}

} // namespace NyxWeb::Ftp
