#pragma once
// The handle of a search (FtpFindFirstFileW): the entries the server listed, handed out one by one
// by InternetFindNextFileW. The listing is read whole when the search starts, so the connection is
// free for other commands meanwhile; only another search waits until this handle is closed.
#include "FtpConnectionHandle.h"
#include "Listing.h"

namespace WinPort::Internet {

class FtpFindHandle final : public InternetHandle {
  public:
    // `entries` are those after the first, which FtpFindFirstFileW gave out itself.
    FtpFindHandle(std::shared_ptr<FtpConnectionHandle> connection, std::vector<Ftp::Entry> entries,
                  DWORD_PTR context);

    BOOL FindNext(void* findData) override;
    void Close() override;

    static void Fill(const Ftp::Entry& entry, WIN32_FIND_DATAW& data);

  private:
    FtpConnectionHandle& connection;
    std::mutex guard;
    std::vector<Ftp::Entry> entries; // guarded by guard, as is next
    size_t next = 0;
};

} // namespace WinPort::Internet
