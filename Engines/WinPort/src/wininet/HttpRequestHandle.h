#pragma once
// The handle HttpOpenRequestW gives: one HTTP request, sent (again, when asked) by
// HttpSendRequestW over the process-wide engine, its final response head queried with
// HttpQueryInfoW and its body pulled with InternetReadFile.
#include <curl/curl.h>

#include "HttpConnectHandle.h"
#include "RequestSyntax.h"
#include "ResponseHead.h"
#include "UrlReference.h"

namespace WinPort::Internet {

class Transfer;

// What HttpOpenRequestW fixed about the request.
struct RequestSpec {
    std::string method;
    std::string path;     // request target, checked by TargetPath()
    bool http10 = false;  // version "HTTP/1.0"
    std::string referrer; // empty: none
    std::string accept;   // the Accept value joined from the accept types; empty: none
};

class HttpRequestHandle final : public InternetHandle {
  public:
    // Redirects followed within one HttpSendRequestW before it fails with ERROR_HTTP_REDIRECT_FAILED.
    static constexpr int kMaxRedirects = 10;

    HttpRequestHandle(std::shared_ptr<HttpConnectHandle> connect, RequestSpec spec, DWORD flags,
                      DWORD_PTR context);
    ~HttpRequestHandle() override;

    // HttpSendRequestW with the header block already checked. `bodyGiven`: the caller passed data.
    BOOL Send(std::vector<HeaderLine> headers, std::string body, bool bodyGiven);
    BOOL QueryInfo(DWORD level, void* buffer, DWORD* length, DWORD* index) const;
    // The status code of the final response; 0 before a successful send.
    unsigned StatusCode() const;

    BOOL Read(void* buffer, DWORD toRead, DWORD* read) override;
    BOOL SetOption(DWORD option, const void* buffer, DWORD length) override;
    BOOL QueryOption(DWORD option, void* buffer, DWORD* length) override;
    void Close() override;
    void ReportClosing() const override;

  private:
    enum class State { Open, Sending, Sent, Failed };
    struct Hop {
        std::string url;
        std::string method;
        bool hasBody = false;
        bool sameOrigin = true; // the connection's own server: credentials and private headers go
        std::string host;       // as `url` writes it, without IPv6 brackets
        UrlOrigin origin;       // of `url`
    };

    DWORD Exchange(const std::vector<HeaderLine>& headers, const std::string& body, bool bodyGiven);
    DWORD Await(int waitResult);
    void ConfigureHop(const Hop& hop, const std::vector<HeaderLine>& headers, size_t bodySize);
    void ConfigureMethod(const Hop& hop, size_t bodySize);
    void ConfigureSecurity();
    void ConfigureProxy(const Hop& hop);
    void ConfigureCredentials(const Hop& hop);
    std::string InitialUrl() const;
    // Where the first hop, to `firstUrl`, goes. Only the scheme and the authority of
    // that URL decide it, and a thread keeps the last server it worked out, so that its next
    // request there (a program that opens a connect handle per request makes one each time) does
    // not parse them again.
    std::optional<UrlTarget> HomeTarget() const;
    bool Secure() const { return (flags & INTERNET_FLAG_SECURE) != 0; }
    DWORD SecurityFlags() const;

    const std::shared_ptr<HttpConnectHandle> connect;
    const RequestSpec target;
    const DWORD flags;
    const std::string firstUrl; // InitialUrl()
    const std::shared_ptr<Transfer> transfer;
    std::atomic<bool> sending{false}; // one HttpSendRequestW at a time

    // Written by the sending thread while the transfer is off the engine, kept until the next
    // send: the header list libcurl sends.
    curl_slist* headerList = nullptr;

    mutable std::mutex stateGuard;
    State state = State::Open;              // guarded by stateGuard
    ResponseHead head;                      // guarded by stateGuard: the final response head
    std::string url;                        // guarded by stateGuard: the URL of the last hop
    std::vector<HeaderLine> requestHeaders; // guarded by stateGuard: the lines of the last hop
    DWORD securityFlags = 0;                // guarded by stateGuard
};

} // namespace WinPort::Internet
