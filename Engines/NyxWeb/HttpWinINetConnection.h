#pragma once
// The platform connection: one HTTP exchange over WinINet, synchronously, through the platform seam.
#include "HttpConnectionBase.h"
#include "HttpPlatformAPI.h"

#include <NyxUrl.h>

#include <atomic>

namespace NyxWeb::Http::WinINet {

class Connection final : public Platform::ConnectionBase {
  public:
    Connection(std::shared_ptr<Http::Transport> transport, const NyxStringT<wchar_t>& url,
               const NyxStringT<wchar_t>& method, const NyxStringT<wchar_t>& userAgent,
               const NyxStringT<wchar_t>& referrer);
    ~Connection() override;

    bool Open(HeaderList headers) override;
    bool WriteRequestData(const void* data, uint64_t size, uint64_t* written, uint64_t sentSoFar,
                          uint64_t total) override;
    bool SendRequest() override;
    int32_t GetStatusCode() override;
    NyxStringT<wchar_t> GetStatusText() override;
    HeaderList GetResponseHeaders() override;
    bool ReadResponseData(void* buffer, uint64_t size, uint64_t* read, uint64_t receivedSoFar,
                          uint64_t total) override;
    void Close() override;
    void HandleLastError() override;

  private:
    // Fills headerBlock and returns the accept text.
    NyxStringT<wchar_t> BuildHeaderBlock(const HeaderList& headers);
    bool OpenHandles(const SystemIO::URL& parts, const NyxStringT<wchar_t>& acceptText);
    bool OpenSession();
    bool ConnectToServer(const SystemIO::URL& parts, bool secure);
    bool OpenRequest(const SystemIO::URL& parts, bool secure, const NyxStringT<wchar_t>& acceptText);
    // Both record the failure through HandleLastError and return false.
    bool FailWithLastError();
    bool FailWithError(DWORD error);
    bool FailIfAbandoned();
    // Closes the handles without abandoning the exchange (a fresh Open, a recorded failure).
    void CloseHandles();
    NyxStringT<wchar_t> QueryText(DWORD infoLevel, DWORD initialCharacters);
    NyxStringT<wchar_t> LastResponseText();

    // The handles are taken and cleared with atomic exchanges because Close() may come from another
    // thread while the driving thread is blocked in a call on them.
    std::atomic<HINTERNET> hSession{nullptr};
    std::atomic<HINTERNET> hConnect{nullptr};
    std::atomic<HINTERNET> hRequest{nullptr};
    // Set by Close(), from any thread, and never cleared: the exchange is abandoned, whatever phase
    // it was in. The driving thread checks it at every step, so an abort before or during Open, or
    // while the body is handed over, still ends the connection Failed as cancelled.
    std::atomic<bool> abandoned{false};
    std::vector<uint8_t> requestBody;
    NyxStringT<wchar_t> headerBlock;
};

} // namespace NyxWeb::Http::WinINet
