#pragma once
// The settings every platform connection keeps, and the setters of the Connection contract.
#include "HttpTransport.h"

namespace NyxWeb::Http::Platform {

// The common half of platform connections: state, settings and the error the exchange ended with.
class NYXWEB_API ConnectionBase : public Connection {
  public:
    // Keeps `transport` alive for the connection's life; nothing goes to the network yet.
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
    NyxStringT<wchar_t> url;                    // as the request gave it
    NyxStringT<wchar_t> method;                 // "GET", "POST", ...
    NyxStringT<wchar_t> userAgent;              // sent as User-Agent
    NyxStringT<wchar_t> referrer;               // empty means none
    ConnectionState state = NotSent;            // changed only by the exchange's own steps
    uint16_t uiLanguage = 0x0400;               // the user's default language
    bool allowAutoRedirect = true;              // see SetAllowAutoRedirect
    bool keepAlive = true;                      // see SetKeepAlive
    NyxUtils::TimeDelta timeout{};              // 0 leaves the platform's time-outs unchanged
    NyxStringT<wchar_t> errorMessage;           // set once, when the connection fails
    uint32_t errorCode = 0;                     // the platform error behind errorMessage
    ProgressCallback requestProgress;           // see SetRequestProgressCallback
    ProgressCallback responseProgress;          // see SetResponseProgressCallback
};

} // namespace NyxWeb::Http::Platform
