/*
 * Carries one FTP download or upload behind a WinINet file handle. Read and Write check arguments
 * and direction, enter the connection through a Call, let the transfer do the work and hand its
 * error to Finish for the BOOL result. Close goes through RunWhenIdle instead, with Complete as
 * the work and the transfer's Cancel as the second callback.
 */
#include "FtpFileHandle.h"
#include "FtpErrors.h"
#include "FtpNames.h"

namespace WinPort::Internet {

FtpFileHandle::FtpFileHandle(std::shared_ptr<FtpConnectionHandle> parent,
                             std::unique_ptr<Ftp::Transfer> transfer, DWORD_PTR context)
    : InternetHandle(INTERNET_HANDLE_TYPE_FTP_FILE, parent, context), connection(*parent),
      transfer(std::move(transfer))
{
}

BOOL FtpFileHandle::Read(void* buffer, DWORD toRead, DWORD* read)
{
    if (!read || (!buffer && toRead > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    *read = 0;
    if (transfer->IsUpload())
        return Fail(ERROR_ACCESS_DENIED);
    FtpConnectionHandle::Call call(connection, *this);
    if (!call.Entered())
        return FALSE;
    size_t received = 0;
    Ftp::Error e = transfer->Read(buffer, toRead, received);
    *read = static_cast<DWORD>(received);
    return call.Finish(e);
}

BOOL FtpFileHandle::Write(const void* buffer, DWORD toWrite, DWORD* written)
{
    if (!written || (!buffer && toWrite > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    *written = 0;
    if (!transfer->IsUpload())
        return Fail(ERROR_ACCESS_DENIED);
    FtpConnectionHandle::Call call(connection, *this);
    if (!call.Entered())
        return FALSE;
    Ftp::Error e = transfer->Write(buffer, toWrite);
    // The transfer gives no partial count, so a failed write reports 0 bytes.
    if (e == Ftp::Error::None)
        *written = toWrite;
    return call.Finish(e);
}

void FtpFileHandle::Complete()
{
    // A reply may be there already, so the pointers from before and after Finish are compared:
    // only a reply that Finish brought in is published.
    const Ftp::Reply* before = transfer->FinalReply();
    const Ftp::Error e = transfer->Finish();
    const Ftp::Reply* final = transfer->FinalReply();
    if (final && final != before)
        SetLastResponseInfo(static_cast<DWORD>(final->code), Ftp::FromWireText(final->Text()));
    else if (!final && e != Ftp::Error::None)
        SetLastResponseInfo(WinInetError(e), {});
}

void FtpFileHandle::Close()
{
    // Both callbacks capture this pointer, which keeps the handle and its transfer alive until
    // work that was put off has run.
    auto self = std::static_pointer_cast<FtpFileHandle>(shared_from_this());
    // When a call on another thread holds the connection, the work runs there when it ends.
    connection.RunWhenIdle([self] { self->Complete(); }, [self] { self->transfer->Cancel(); });
}

} // namespace WinPort::Internet
