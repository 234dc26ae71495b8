#pragma once
// An owned WinINet handle, as the NU and FTP records and the folder check hold them: closed when the
// holder goes, when it is given another handle, or when told to. Closing takes the value out
// atomically first, so a close from another thread while a call on the handle blocks (which is how
// a blocked WinINet call is ended) and the owner's own close never close it twice. As wide as the
// handle itself, and it reads as one.
#include <windows.h>
#include <wininet.h>

#include <atomic>

namespace NyxWeb {

class InternetHandle {
  public:
    InternetHandle() = default;
    ~InternetHandle() { Close(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    InternetHandle& operator=(HINTERNET handle)
    {
        Close();
        value.store(handle);
        return *this;
    }
    operator HINTERNET() const { return value.load(); }
    // As the atomic handle fields of the FTP record were read before.
    HINTERNET load() const { return value.load(); }

    void Close()
    {
        if (HINTERNET handle = value.exchange(nullptr))
            InternetCloseHandle(handle);
    }

  private:
    std::atomic<HINTERNET> value{nullptr};
};

static_assert(sizeof(InternetHandle) == sizeof(HINTERNET), "records keep the handle's width");

} // namespace NyxWeb
