#pragma once
// The handle of a file opened with FtpOpenFileW: one download or upload on its connection. Closing
// it (or its connection) completes the transfer; a close from another thread during a blocked read
// or write ends that call with ERROR_INTERNET_OPERATION_CANCELLED and aborts the transfer.
#include "FtpConnectionHandle.h"
#include "Transfer.h"

namespace WinPort::Internet {

class FtpFileHandle final : public InternetHandle {
  public:
    FtpFileHandle(std::shared_ptr<FtpConnectionHandle> connection, std::unique_ptr<Ftp::Transfer> transfer,
                  DWORD_PTR context);

    BOOL Read(void* buffer, DWORD toRead, DWORD* read) override;
    BOOL Write(const void* buffer, DWORD toWrite, DWORD* written) override;
    void Close() override;

  private:
    // Completes the transfer. Closing has no result of its own to give, so the closing thread learns
    // how an upload ended from its last response info: the server's final reply, or, when none came,
    // the error and no text.
    void Complete();

    FtpConnectionHandle& connection;
    // Used only by the thread that holds the connection; Cancel alone may come from any thread.
    const std::unique_ptr<Ftp::Transfer> transfer;
};

} // namespace WinPort::Internet
