#include "HttpWinINetConnection.h"

#include "HttpHeaderSyntax.h"
#include "HttpSchemes.h"
#include "LibraryStartup.h"

#include <NyxPath.h>
#include <NyxText.h>
#include <NyxUrl.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace NyxWeb::Http {

namespace {

constexpr DWORD kErrorDialogFlags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                    FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;
constexpr DWORD kFirstStatusTextCharacters = 100;
constexpr DWORD kFirstResponseInfoCharacters = 1024;
// Room for a usual response head, so that it is fetched in one call.
constexpr DWORD kFirstRawHeadersCharacters = 2048;
constexpr DWORD kMaxDword = 0xFFFFFFFF;
// Header pairs room is made for at once; a longer head's list grows as it is read.
constexpr size_t kReservedHeaderPairs = 64;

LPCWSTR NullWhenEmpty(const NyxStringT<wchar_t>& text)
{
    return text.IsEmpty() ? nullptr : text.GetString();
}

void CloseHandleOf(std::atomic<HINTERNET>& member)
{
    if (HINTERNET handle = member.exchange(nullptr))
        WinINet::CurrentPlatformAPI().InternetCloseHandle(handle);
}

// What every piece of body goes through before the platform sees it: no open request fails it, and
// an empty piece or one the progress callback declines is done with nothing moved. Otherwise empty.
std::optional<bool> EndsBeforeThePlatform(HINTERNET request, uint64_t size, const ProgressCallback& progress,
                                          uint64_t soFar, uint64_t total, uint64_t* moved)
{
    if (moved)
        *moved = 0;
    if (!request) {
        SetLastError(ERROR_INTERNET_OPERATION_CANCELLED); // closed, or never opened
        return false;
    }
    if (size == 0 || (progress && !progress.Run(soFar, total)))
        return true;
    return std::nullopt;
}

// WinINet's own text for its codes; the system's for the others it passes on (an invalid parameter
// or handle), which WinINet's table does not hold.
NyxStringT<wchar_t> PlatformMessage(DWORD error, uint16_t language)
{
    NyxStringT<wchar_t> text = SystemIO::Error::GetMessageW(error, L"WININET.DLL", language);
    return text.IsEmpty() ? SystemIO::Error::GetMessageW(error, nullptr, language) : text;
}

bool IsSafeHeader(const std::pair<NyxStringT<wchar_t>, NyxStringT<wchar_t>>& header)
{
    return IsHeaderName(header.first) && IsHeaderValue(header.second);
}

// A folded line (one that begins with a space or a tab) continues the value of the header before
// it: its text joins the value after one space, as the platform joins it for its own queries.
bool IsFoldedLine(std::wstring_view line)
{
    return !line.empty() && (line.front() == L' ' || line.front() == L'\t');
}

void Unfold(NyxStringT<wchar_t>& value, std::wstring_view line)
{
    NyxStringT<wchar_t> more(line);
    if (more.TrimRight().TrimLeft().IsEmpty())
        return;
    if (!value.IsEmpty())
        value += L' ';
    value += more;
}

// The (name, value) pairs of a raw head, its lines ended by CR LF or a bare LF, in one pass. The
// status line, blank lines and headers with nothing after the colon have no pair, unless a folded
// line gives such a header its value.
HeaderList HeaderPairs(std::wstring_view head)
{
    HeaderList headers;
    // At most a pair a line: a usual head's list is made once at its full size.
    headers.reserve(std::min<size_t>(static_cast<size_t>(std::count(head.begin(), head.end(), L'\n')),
                                     kReservedHeaderPairs));
    enum class Last { NoHeader, Header, Bare } last = Last::NoHeader; // what a folded line continues
    auto dropBare = [&] {
        if (last == Last::Bare && headers.back().second.IsEmpty())
            headers.pop_back();
    };
    while (!head.empty()) {
        const size_t end = head.find(L'\n');
        std::wstring_view line = head.substr(0, end);
        head.remove_prefix(end == head.npos ? head.size() : end + 1);
        if (end != head.npos && !line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        if (IsFoldedLine(line)) {
            if (last != Last::NoHeader)
                Unfold(headers.back().second, line);
            continue;
        }
        dropBare();
        const size_t colon = line.find(L':');
        if (colon == line.npos) {
            last = Last::NoHeader;
            continue;
        }
        last = colon + 1 == line.size() ? Last::Bare : Last::Header;
        // Trimmed in place (Trim would copy what is left).
        NyxStringT<wchar_t> name(line.substr(0, colon)), value(line.substr(colon + 1));
        headers.emplace_back(std::move(name.TrimRight().TrimLeft()), std::move(value.TrimRight().TrimLeft()));
    }
    dropBare();
    return headers;
}

} // namespace

bool IsProxyDetected()
{
    if (!IsLibraryInitialized())
        return false;
    alignas(INTERNET_PROXY_INFO) BYTE buffer[4096] = {};
    DWORD length = sizeof buffer;
    if (!WinINet::CurrentPlatformAPI().InternetQueryOption(nullptr, INTERNET_OPTION_PROXY, buffer, &length))
        return false;
    return reinterpret_cast<const INTERNET_PROXY_INFO*>(buffer)->lpszProxy != nullptr;
}

namespace WinINet {

Connection::Connection(std::shared_ptr<Http::Transport> transport, const NyxStringT<wchar_t>& url,
                       const NyxStringT<wchar_t>& method, const NyxStringT<wchar_t>& userAgent,
                       const NyxStringT<wchar_t>& referrer)
    : ConnectionBase(std::move(transport), url, method, userAgent, referrer)
{
}

Connection::~Connection()
{
    CloseHandles();
}

bool Connection::Open(HeaderList headers)
{
    if (state != NotSent)
        return false;
    if (!IsLibraryInitialized())
        return FailWithError(ERROR_DLL_INIT_FAILED);
    if (FailIfAbandoned())
        return false;
    // Opening again before the send starts the request afresh: the first handles go and the header
    // block and body are rebuilt, so nothing leaks and nothing is doubled.
    CloseHandles();
    headerBlock.Empty();
    requestBody.clear();

    const SystemIO::URL parts(url);
    if (!parts.IsValid())
        return FailWithError(ERROR_INTERNET_INVALID_URL);
    // Only HTTP is spoken here: a URL of another scheme, or of none, would go out as plain HTTP.
    if (!IsHttpScheme(parts.GetProtocol()))
        return FailWithError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    // Nothing reaches the platform when a header could smuggle in lines of its own.
    if (!std::all_of(headers.begin(), headers.end(), IsSafeHeader))
        return FailWithError(ERROR_HTTP_INVALID_HEADER);
    const NyxStringT<wchar_t> acceptText = BuildHeaderBlock(headers);

    return OpenHandles(parts, acceptText);
}

NyxStringT<wchar_t> Connection::BuildHeaderBlock(const HeaderList& headers)
{
    NyxStringT<wchar_t> acceptText = L"*/*";
    for (const auto& [name, value] : headers) {
        if (name.CompareNoCase(L"Accept") == 0)
            acceptText = value;                              // a later entry replaces an earlier one
        else if (name.CompareNoCase(L"Content-Length") != 0) // the platform sends the body's own length
            headerBlock.AppendFormat(L"%s: %s\r\n", name.GetString(), value.GetString());
    }
    return acceptText;
}

bool Connection::OpenHandles(const SystemIO::URL& parts, const NyxStringT<wchar_t>& acceptText)
{
    const bool secure = IsSecureScheme(parts.GetProtocol());
    // A Close() from another thread while a handle was being made may have missed it. Each one is
    // stored before the check after its step, so a Close() after that check finds it, and one
    // before it is seen there; no further step is taken once the exchange is abandoned.
    return OpenSession() && !FailIfAbandoned() && ConnectToServer(parts, secure) && !FailIfAbandoned() &&
           OpenRequest(parts, secure, acceptText) && !FailIfAbandoned();
}

bool Connection::OpenSession()
{
    HINTERNET session =
        CurrentPlatformAPI().InternetOpen(userAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session)
        return FailWithLastError();
    hSession.store(session);
    if (timeout.GetTicks() != 0) {
        DWORD milliseconds = static_cast<DWORD>(timeout.GetTicks() / 10000);
        for (DWORD option :
             {INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_CONNECT_TIMEOUT})
            CurrentPlatformAPI().InternetSetOption(session, option, &milliseconds, sizeof milliseconds);
    }
    return true;
}

bool Connection::ConnectToServer(const SystemIO::URL& parts, bool secure)
{
    int port = parts.GetPortNumber();
    if (port == 0)
        port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    const NyxStringT<wchar_t> userName = parts.GetUserNameW();
    const NyxStringT<wchar_t> password = parts.GetPassword();
    HINTERNET connect = CurrentPlatformAPI().InternetConnect(
        hSession.load(), parts.GetHostName(), static_cast<INTERNET_PORT>(port), NullWhenEmpty(userName),
        NullWhenEmpty(password), INTERNET_SERVICE_HTTP, 0, 0);
    if (!connect)
        return FailWithLastError();
    hConnect.store(connect);
    return true;
}

bool Connection::OpenRequest(const SystemIO::URL& parts, bool secure, const NyxStringT<wchar_t>& acceptText)
{
    NyxStringT<wchar_t> objectName = parts.GetPath();
    if (objectName.IsEmpty())
        objectName = L"/";
    objectName += parts.GetQueryString();

    const auto acceptTypes = NyxUtils::String::Split(acceptText, L",", true, true);
    std::vector<LPCWSTR> acceptArray;
    for (const auto& type : acceptTypes)
        acceptArray.push_back(type.GetString());
    acceptArray.push_back(nullptr);

    DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE;
    if (secure)
        flags |= INTERNET_FLAG_SECURE;
    if (keepAlive)
        flags |= INTERNET_FLAG_KEEP_CONNECTION;
    if (!allowAutoRedirect)
        flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    HINTERNET request =
        CurrentPlatformAPI().HttpOpenRequest(hConnect.load(), method, objectName, L"HTTP/1.1",
                                             NullWhenEmpty(referrer), acceptArray.data(), flags, 0);
    if (!request)
        return FailWithLastError();
    hRequest.store(request);
    return true;
}

bool Connection::WriteRequestData(const void* data, uint64_t size, uint64_t* written, uint64_t sentSoFar,
                                  uint64_t total)
{
    if (FailIfAbandoned()) {
        if (written)
            *written = 0;
        return false;
    }
    if (auto result =
            EndsBeforeThePlatform(hRequest.load(), size, requestProgress, sentSoFar, total, written))
        return *result;
    // The body goes to the platform in one call whose length is 32 bits wide; a longer body would be
    // cut short on the wire, so it is refused before it is collected.
    if (size > kMaxDword - requestBody.size())
        return FailWithError(ERROR_INTERNET_INVALID_OPERATION);
    const auto* bytes = static_cast<const uint8_t*>(data);
    requestBody.insert(requestBody.end(), bytes, bytes + size);
    if (written)
        *written = size;
    return true;
}

bool Connection::SendRequest()
{
    if (state != NotSent)
        return FailWithError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    for (;;) {
        // Checked before every round, so that neither an abort during the hand-over of the body nor
        // one during the error dialog lets the request go out.
        if (FailIfAbandoned())
            return false;
        if (CurrentPlatformAPI().HttpSendRequest(hRequest.load(), headerBlock, headerBlock.GetLength(),
                                                 requestBody.data(),
                                                 static_cast<DWORD>(requestBody.size()))) {
            // An abort that came while the head was arriving has closed the handles the response
            // would be read from.
            if (FailIfAbandoned())
                return false;
            SetLastError(ERROR_SUCCESS);
            state = Sent;
            return true;
        }
        const DWORD error = GetLastError();
        const DWORD answer = CurrentPlatformAPI().InternetErrorDlg(GetDesktopWindow(), hRequest.load(), error,
                                                                   kErrorDialogFlags, nullptr);
        // The dialog only decides whether to try again. Its other answers (done, cancelled, bad
        // handle) say nothing about what went wrong, so the message describes the send's own error.
        if (answer != ERROR_INTERNET_FORCE_RETRY)
            return FailWithError(error);
    }
}

int32_t Connection::GetStatusCode()
{
    if (state != Sent)
        return -1;
    DWORD code = 0;
    DWORD length = sizeof code;
    if (!CurrentPlatformAPI().HttpQueryInfo(hRequest.load(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                            &code, &length, nullptr))
        return -1;
    return static_cast<int32_t>(code);
}

NyxStringT<wchar_t> Connection::GetStatusText()
{
    if (state != Sent)
        return {};
    return QueryText(HTTP_QUERY_STATUS_TEXT, kFirstStatusTextCharacters);
}

HeaderList Connection::GetResponseHeaders()
{
    if (state != Sent)
        return {};
    return HeaderPairs(QueryText(HTTP_QUERY_RAW_HEADERS_CRLF, kFirstRawHeadersCharacters).View());
}

bool Connection::ReadResponseData(void* buffer, uint64_t size, uint64_t* read, uint64_t receivedSoFar,
                                  uint64_t total)
{
    HINTERNET request = hRequest.load();
    if (auto result = EndsBeforeThePlatform(request, size, responseProgress, receivedSoFar, total, read))
        return *result;
    DWORD got = 0;
    if (!CurrentPlatformAPI().InternetReadFile(
            request, buffer, static_cast<DWORD>(std::min<uint64_t>(size, kMaxDword)), &got)) {
        HandleLastError();
        return false;
    }
    if (read)
        *read = got;
    return true;
}

void Connection::Close()
{
    // Marked before the handles go, so that a driving thread that still finds a handle open has not
    // yet passed its next check.
    abandoned.store(true);
    CloseHandles();
}

void Connection::CloseHandles()
{
    CloseHandleOf(hRequest);
    CloseHandleOf(hConnect);
    CloseHandleOf(hSession);
}

void Connection::HandleLastError()
{
    // Once abandoned, whatever failed next failed because the handles were closed under it; the
    // platform may word that as a bad handle, so the cause is named as it is: cancelled.
    const DWORD error = abandoned.load() ? ERROR_INTERNET_OPERATION_CANCELLED : GetLastError();
    if (error == ERROR_INTERNET_EXTENDED_ERROR)
        errorMessage = LastResponseText();
    else
        errorMessage = PlatformMessage(error, uiLanguage);
    errorMessage.Trim();
    errorCode = error;
    CloseHandles();
    state = Failed;
    // Looking up the text and closing may change the thread's last error. It is put back, so that a
    // caller that records the same failure again (the response stream does, after a failed read)
    // stores the same text rather than one for whatever the cleanup left behind.
    SetLastError(error);
}

bool Connection::FailWithLastError()
{
    HandleLastError();
    return false;
}

bool Connection::FailWithError(DWORD error)
{
    SetLastError(error);
    return FailWithLastError();
}

bool Connection::FailIfAbandoned()
{
    if (!abandoned.load())
        return false;
    FailWithError(ERROR_INTERNET_OPERATION_CANCELLED);
    return true;
}

NyxStringT<wchar_t> Connection::QueryText(DWORD infoLevel, DWORD characters)
{
    NyxStringT<wchar_t> text;
    DWORD bytes = characters * sizeof(wchar_t);
    BOOL ok = CurrentPlatformAPI().HttpQueryInfo(
        hRequest.load(), infoLevel, characters ? text.GetBuffer(static_cast<int>(characters)) : nullptr,
        &bytes, nullptr);
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        characters = bytes / sizeof(wchar_t);
        bytes = characters * sizeof(wchar_t);
        ok = CurrentPlatformAPI().HttpQueryInfo(
            hRequest.load(), infoLevel, text.GetBuffer(static_cast<int>(characters)), &bytes, nullptr);
    }
    // The length is the platform's, but never beyond the buffer it was given.
    text.ReleaseBufferSetLength(ok ? static_cast<int>(std::min<DWORD>(bytes / sizeof(wchar_t), characters))
                                   : 0);
    return text;
}

NyxStringT<wchar_t> Connection::LastResponseText()
{
    NyxStringT<wchar_t> text;
    DWORD code = 0;
    DWORD length = kFirstResponseInfoCharacters;
    BOOL ok = CurrentPlatformAPI().InternetGetLastResponseInfo(
        &code, text.GetBuffer(static_cast<int>(length)), &length);
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        ok = CurrentPlatformAPI().InternetGetLastResponseInfo(&code, text.GetBuffer(static_cast<int>(length)),
                                                              &length);
    if (ok)
        text.ReleaseBuffer(-1);
    else
        text.Empty();
    return text;
}

} // namespace WinINet
} // namespace NyxWeb::Http
