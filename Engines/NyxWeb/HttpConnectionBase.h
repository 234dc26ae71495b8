#pragma once
// The settings every platform connection keeps, and the setters of the Connection contract.
#include "HttpTransport.h"

namespace NyxWeb::Http::Platform {

class NYXWEB_API ConnectionBase : public Connection {
  public:
    ConnectionBase(std::shared_ptr<Http::Transport> transport, const NyxStringT<wchar_t>& url,
                   const NyxStringT<wchar_t>& method, const NyxStringT<wchar_t>& userAgent,
                   const NyxStringT<wchar_t>& referrer);
    ~ConnectionBase() override;

    ConnectionState GetState() const override;
    void SetUILanguage(uint16_t language) override;
    void SetAllowAutoRedirect(bool allow) override;
    void SetKeepAlive(bool keepAlive) override;
    void SetTimeout(NyxUtils::TimeDelta timeout) override;
    void SetRequestProgressCallback(const ProgressCallback& callback) override;
    void SetResponseProgressCallback(const ProgressCallback& callback) override;
    NyxStringT<wchar_t> GetErrorMessage() const override;
    uint32_t GetErrorCode() const override;

  protected:
    std::shared_ptr<Http::Transport> transport; // keeps the creating transport alive
    NyxStringT<wchar_t> url;
    NyxStringT<wchar_t> method;
    NyxStringT<wchar_t> userAgent;
    NyxStringT<wchar_t> referrer; // empty means none
    ConnectionState state = NotSent;
    uint16_t uiLanguage = 0x0400; // the user's default language
    bool allowAutoRedirect = true;
    bool keepAlive = true;
    NyxUtils::TimeDelta timeout{}; // 0 leaves the platform's time-outs unchanged
    NyxStringT<wchar_t> errorMessage;
    uint32_t errorCode = 0; // the platform error behind errorMessage
    ProgressCallback requestProgress;
    ProgressCallback responseProgress;
};

} // namespace NyxWeb::Http::Platform
