#include "HttpRequestHandle.h"

#include <climits>
#include <cstdlib>

#include "ServerName.h"
#include "Transfer.h"
#include "UrlReference.h"
#include "tls/TrustStore.h"
#include "WideText.h"

namespace WinPort::Internet {

namespace {

bool IsFollowedRedirect(unsigned code)
{
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Methods that carry content even when the caller gives none (sent with Content-Length: 0).
bool IsContentMethod(const std::string& method)
{
    return method == "POST" || method == "PUT" || method == "PATCH";
}

// Header lines that belong to the connection's own server only.
bool IsPrivateHeader(const std::string& name)
{
    return EqualsNoCase(name, "Authorization") || EqualsNoCase(name, "Cookie");
}

bool HasHeader(const std::vector<HeaderLine>& lines, const char* name)
{
    for (const auto& line : lines)
        if (EqualsNoCase(line.first, name))
            return true;
    return false;
}

// The proxy for `scheme` from a proxy list as InternetOpenW takes it: entries separated by blanks
// or semicolons, each "scheme=host:port" or a bare "host:port" for every scheme.
std::string ProxyFor(const std::string& list, const std::string& scheme)
{
    std::string fallback;
    size_t i = 0;
    while (i < list.size()) {
        size_t end = list.find_first_of(" ;", i);
        std::string entry = list.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? list.size() : end + 1;
        size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            if (fallback.empty())
                fallback = entry;
        } else if (EqualsNoCase(entry.substr(0, equals), scheme)) {
            return entry.substr(equals + 1);
        }
    }
    return fallback;
}

// What the engine keeps a connection for: the server, and the proxy the session reaches it through.
std::string ConnectionKey(const UrlOrigin& origin, const SessionHandle& session)
{
    std::string key;
    key.append(origin.scheme).append("://").append(origin.host).append(":").append(std::to_string(origin.port));
    if (session.AccessType() == INTERNET_OPEN_TYPE_DIRECT)
        return key;
    return key.append(" via ").append(std::to_string(session.AccessType())).append(" ").append(ToUtf8(session.Proxy()));
}

long CurlMilliseconds(DWORD timeout)
{
    return timeout == kInfiniteTimeout ? static_cast<long>(INT_MAX) : static_cast<long>(timeout);
}

} // namespace

HttpRequestHandle::HttpRequestHandle(std::shared_ptr<HttpConnectHandle> connectHandle,
                                     RequestSpec requestTarget, DWORD requestFlags, DWORD_PTR context)
    : InternetHandle(INTERNET_HANDLE_TYPE_HTTP_REQUEST, connectHandle, context),
      connect(std::move(connectHandle)), target(std::move(requestTarget)), flags(requestFlags),
      firstUrl(InitialUrl()), transfer(std::make_shared<Transfer>())
{
    if (flags & INTERNET_FLAG_IGNORE_CERT_CN_INVALID)
        securityFlags |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    if (flags & INTERNET_FLAG_IGNORE_CERT_DATE_INVALID)
        securityFlags |= SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
    if (flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP)
        securityFlags |= SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP;
    url = firstUrl;
}

HttpRequestHandle::~HttpRequestHandle()
{
    // The transfer is off the engine once the last user lets go: closing cancelled it, and the
    // engine held its own reference until it had taken it off.
    transfer->StopAndWait();
    curl_slist_free_all(headerList);
}

std::string HttpRequestHandle::InitialUrl() const
{
    return std::string(Secure() ? "https://" : "http://") +
           UrlAuthority(connect->Server(), connect->Port(), Secure()) + target.path;
}

std::optional<UrlTarget> HttpRequestHandle::HomeTarget() const
{
    // A path (TargetPath: no space or control character, nothing beyond ASCII) neither changes the
    // authority before it nor makes a URL fail to parse, so the server text alone decides the
    // result. A target that is not a path ("*") may make the whole URL unusable: it is parsed every
    // time.
    if (target.path.empty() || target.path.front() != '/')
        return TargetOf(firstUrl);
    struct Known {
        std::string server;
        UrlTarget target;
    };
    thread_local std::optional<Known> last;
    const std::string_view server(firstUrl.data(), firstUrl.size() - target.path.size());
    if (last && last->server == server)
        return last->target;
    std::optional<UrlTarget> found = TargetOf(firstUrl);
    if (found)
        last = Known{std::string(server), *found};
    return found;
}

DWORD HttpRequestHandle::SecurityFlags() const
{
    std::lock_guard lock(stateGuard);
    return securityFlags;
}

unsigned HttpRequestHandle::StatusCode() const
{
    std::lock_guard lock(stateGuard);
    return state == State::Sent ? head.Code() : 0;
}

BOOL HttpRequestHandle::Send(std::vector<HeaderLine> headers, std::string body, bool bodyGiven)
{
    if (sending.exchange(true))
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    transfer->StopAndWait();
    {
        std::lock_guard lock(stateGuard);
        state = State::Sending;
        head = ResponseHead();
    }
    DWORD error = IsClosed() ? ERROR_INTERNET_OPERATION_CANCELLED : Exchange(headers, body, bodyGiven);
    {
        std::lock_guard lock(stateGuard);
        state = error ? State::Failed : State::Sent;
    }
    sending = false;
    if (error)
        return Fail(error);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD HttpRequestHandle::Await(int waitResult)
{
    switch (static_cast<WaitResult>(waitResult)) {
    case WaitResult::Ready:
        return ERROR_SUCCESS;
    case WaitResult::Cancelled:
        transfer->StopAndWait();
        return ERROR_INTERNET_OPERATION_CANCELLED;
    case WaitResult::TimedOut:
        transfer->StopAndWait();
        return ERROR_INTERNET_TIMEOUT;
    }
    return ERROR_INTERNET_INTERNAL_ERROR;
}

DWORD HttpRequestHandle::Exchange(const std::vector<HeaderLine>& headers, const std::string& body,
                                  bool bodyGiven)
{
    Hop hop{firstUrl, target.method, false, true, {}, {}};
    const std::optional<UrlTarget> home = HomeTarget();
    if (!home)
        return ERROR_INTERNET_INVALID_URL;
    hop.host = home->host;
    hop.origin = home->origin;
    // A HEAD answer has no body, so a HEAD request sends none either.
    hop.hasBody = hop.method != "HEAD" && (bodyGiven || IsContentMethod(hop.method));
    for (int redirects = 0;;) {
        HopSettings settings;
        settings.reportStatus = HasStatusCallback();
        if (settings.reportStatus) // only a status event names the host
            settings.host = FromUtf8(hop.host);
        settings.server = ConnectionKey(hop.origin, connect->Session());
        settings.hasBody = hop.hasBody;
        if (hop.hasBody)
            settings.body = body;
        settings.serverAuth = hop.sameOrigin && connect->ServerCredentials().hasUser;
        settings.proxyAuth = connect->ProxyCredentials().hasUser;
        settings.sendTimeout = Timeout(INTERNET_OPTION_SEND_TIMEOUT);
        settings.receiveTimeout = Timeout(INTERNET_OPTION_RECEIVE_TIMEOUT);
        if (!transfer->PrepareHop(std::move(settings)))
            return ERROR_NOT_ENOUGH_MEMORY;
        ConfigureHop(hop, headers, hop.hasBody ? body.size() : 0);
        transfer->Start();
        if (DWORD error = Await(static_cast<int>(transfer->WaitForHead(*this))))
            return error;
        ResponseHead response = transfer->TakeHead();
        if (response.Empty()) {
            DWORD failure = transfer->Failure();
            return failure ? failure : ERROR_HTTP_INVALID_SERVER_RESPONSE;
        }
        const unsigned code = response.Code();
        const std::string* found = response.Find("Location");
        const std::string location = found ? *found : std::string();
        bool follow = !(flags & INTERNET_FLAG_NO_AUTO_REDIRECT) && IsFollowedRedirect(code) && found;
        {
            std::lock_guard lock(stateGuard);
            head = std::move(response);
            url = hop.url;
        }
        if (!follow)
            return ERROR_SUCCESS;
        std::optional<std::string> next = ResolveRedirect(hop.url, location);
        std::optional<UrlTarget> nextTarget = next ? TargetOf(*next) : std::nullopt;
        if (++redirects > kMaxRedirects || !nextTarget)
            return ERROR_HTTP_REDIRECT_FAILED;
        // A redirect from https to http would expose the exchange; it needs the caller's consent
        // (the error dialog's handler may set SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP and retry).
        if (hop.origin.scheme == "https" && nextTarget->origin.scheme == "http" &&
            !(SecurityFlags() & SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP))
            return ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
        ReportWideText(INTERNET_STATUS_REDIRECT, FromUtf8(*next));
        if (DWORD error = Await(static_cast<int>(transfer->SkipBody(*this))))
            return error;
        // Where browsers turn the request into a GET, so does this.
        if ((code == 303 && hop.method != "HEAD") || ((code == 301 || code == 302) && hop.method == "POST")) {
            hop.method = "GET";
            hop.hasBody = false;
        }
        hop.url = std::move(*next);
        hop.host = std::move(nextTarget->host);
        hop.origin = std::move(nextTarget->origin);
        hop.sameOrigin = hop.origin == home->origin;
    }
}

void HttpRequestHandle::ConfigureHop(const Hop& hop, const std::vector<HeaderLine>& headers, size_t bodySize)
{
    CURL* easy = transfer->Easy();
    // The handle is as the transfer's template made it: only what differs from that is set.
    curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
    if (target.http10)
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     CurlMilliseconds(Timeout(INTERNET_OPTION_CONNECT_TIMEOUT)));
    ConfigureMethod(hop, bodySize);
    ConfigureSecurity();
    ConfigureProxy(hop);
    ConfigureCredentials(hop);

    std::string agent = ToUtf8(connect->Session().Agent());
    if (!agent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    if (!target.referrer.empty())
        curl_easy_setopt(easy, CURLOPT_REFERER, target.referrer.c_str());

    // The header lines as sent: the caller's, then the ones libcurl must not add of its own.
    // Room for the caller's lines and the four added here, so that the list is made once.
    std::vector<HeaderLine> lines;
    lines.reserve(headers.size() + 4);
    for (const HeaderLine& line : headers)
        if (!EqualsNoCase(line.first, "Content-Length") && (hop.sameOrigin || !IsPrivateHeader(line.first)))
            lines.push_back(line);
    std::vector<const char*> removals;
    if (!HasHeader(lines, "Accept")) {
        if (target.accept.empty())
            removals.push_back("Accept:");
        else
            lines.emplace_back("Accept", target.accept);
    }
    if (!HasHeader(lines, "Expect"))
        removals.push_back("Expect:");
    if (hop.hasBody && !HasHeader(lines, "Content-Type"))
        removals.push_back("Content-Type:");

    curl_slist_free_all(headerList);
    headerList = nullptr;
    for (const HeaderLine& line : lines)
        headerList = curl_slist_append(
            headerList, (line.first + (line.second.empty() ? ";" : ": " + line.second)).c_str());
    for (const char* removal : removals)
        headerList = curl_slist_append(headerList, removal);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

    if (!agent.empty())
        lines.emplace_back("User-Agent", agent);
    if (!target.referrer.empty())
        lines.emplace_back("Referer", target.referrer);
    lines.emplace_back("Host", hop.host);
    std::lock_guard lock(stateGuard);
    requestHeaders = std::move(lines);
}

void HttpRequestHandle::ConfigureMethod(const Hop& hop, size_t bodySize)
{
    CURL* easy = transfer->Easy();
    if (hop.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return;
    }
    if (hop.hasBody) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
        // The read callback sends the body; its length goes into Content-Length.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize));
    }
    if (hop.method != "GET" && hop.method != "POST")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    else if (hop.method == "GET" && hop.hasBody)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
}

void HttpRequestHandle::ConfigureSecurity()
{
    CURL* easy = transfer->Easy();
    DWORD relaxed = SecurityFlags();
    bool ignoreCa = relaxed & SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    bool ignoreName = relaxed & SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    if (ignoreCa)
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    if (ignoreName)
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    // A connection made with relaxed checks is never pooled, so no strict request can reuse it.
    if (ignoreCa || ignoreName) {
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    // The host's own CA certificates replace the system store: no file or folder of it stays in use.
    if (Tls::TrustedCertificates trust = Tls::CurrentTrust(); !trust.IsSystemStore()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, trust.file.empty() ? nullptr : trust.file.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, trust.folder.empty() ? nullptr : trust.folder.c_str());
        return;
    }
    // OpenSSL's own CA file setting, which libcurl does not read; the system store stays in use.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl_easy_setopt(easy, CURLOPT_CAINFO, file);
}

void HttpRequestHandle::ConfigureProxy(const Hop& hop)
{
    CURL* easy = transfer->Easy();
    const SessionHandle& session = connect->Session();
    switch (session.AccessType()) {
    case INTERNET_OPEN_TYPE_DIRECT:
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        break;
    case INTERNET_OPEN_TYPE_PROXY: {
        std::string proxy = ProxyFor(ToUtf8(session.Proxy()), hop.origin.scheme);
        std::string bypass = ToUtf8(session.ProxyBypass());
        for (char& c : bypass)
            if (c == ';' || c == ' ')
                c = ',';
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, bypass.empty() ? nullptr : bypass.c_str());
        break;
    }
    default:
        // Preconfigured: libcurl reads http_proxy, https_proxy and no_proxy from the environment
        // when no proxy is set.
        break;
    }
}

void HttpRequestHandle::ConfigureCredentials(const Hop& hop)
{
    CURL* easy = transfer->Easy();
    Credentials server = connect->ServerCredentials();
    if (hop.sameOrigin && server.hasUser) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, ToUtf8(server.user).c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, ToUtf8(server.password).c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }
    Credentials proxy = connect->ProxyCredentials();
    if (proxy.hasUser) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, ToUtf8(proxy.user).c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, ToUtf8(proxy.password).c_str());
    }
}

BOOL HttpRequestHandle::Read(void* buffer, DWORD toRead, DWORD* read)
{
    {
        std::lock_guard lock(stateGuard);
        if (state != State::Sent)
            return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    }
    if (toRead == 0)
        return TRUE;
    if (!buffer)
        return Fail(ERROR_INVALID_PARAMETER);
    if (HasStatusCallback())
        ReportStatus(INTERNET_STATUS_RECEIVING_RESPONSE);
    size_t got = 0;
    DWORD error = transfer->ReadBody(static_cast<char*>(buffer), toRead, got, *this);
    *read = static_cast<DWORD>(got);
    if (error)
        return Fail(error);
    if (got > 0 && HasStatusCallback())
        ReportNumber(INTERNET_STATUS_RESPONSE_RECEIVED, static_cast<DWORD>(got));
    return TRUE;
}

BOOL HttpRequestHandle::SetOption(DWORD option, const void* buffer, DWORD length)
{
    if (IsCredentialOption(option)) {
        // Stored with the connection, so the next request to this server uses them too.
        connect->StoreCredential(option, ReadTextOption(buffer, length));
        return TRUE;
    }
    if (option == INTERNET_OPTION_SECURITY_FLAGS) {
        DWORD value;
        if (!ReadDwordOption(buffer, length, value))
            return FALSE;
        std::lock_guard lock(stateGuard);
        securityFlags = value & ~SECURITY_FLAG_SECURE;
        return TRUE;
    }
    return InternetHandle::SetOption(option, buffer, length);
}

BOOL HttpRequestHandle::QueryOption(DWORD option, void* buffer, DWORD* length)
{
    if (IsCredentialOption(option))
        return connect->QueryOption(option, buffer, length);
    if (option == INTERNET_OPTION_SECURITY_FLAGS)
        return WriteDwordOption(SecurityFlags() | (Secure() ? SECURITY_FLAG_SECURE : 0), buffer, length);
    if (option == INTERNET_OPTION_URL) {
        std::string current;
        {
            std::lock_guard lock(stateGuard);
            current = url;
        }
        return WriteTextOption(FromUtf8(current), buffer, length);
    }
    return InternetHandle::QueryOption(option, buffer, length);
}

void HttpRequestHandle::Close()
{
    transfer->Cancel();
}

void HttpRequestHandle::ReportClosing() const
{
    if (HasStatusCallback() && transfer->ClosesConnection()) {
        ReportStatus(INTERNET_STATUS_CLOSING_CONNECTION);
        ReportStatus(INTERNET_STATUS_CONNECTION_CLOSED);
    }
}

} // namespace WinPort::Internet
