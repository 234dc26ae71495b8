/*
 * Drives one HTTP request through WinINet and reads back what came of it. Open turns a URL and
 * options into a session, a connection and a request handle, each created from the one before, and
 * keeps them in the Exchange it returns. The readers all query that request handle, so they have
 * something to report only once a send has succeeded.
 */
#include "WinInetClient.h"

#include <cwchar>
#include <stdexcept>

namespace WinInetTest {

std::wstring Wide(const std::string& text)
{
    // Turns each char into one wchar_t with no decoding, so it suits ASCII only.
    return std::wstring(text.begin(), text.end());
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += static_cast<char>(c);
    return out;
}

DWORD Exchange::Status() const
{
    DWORD status = 0, length = sizeof status;
    // The number flag makes WinINet write a DWORD instead of digits as text. A failed query gives
    // 0, which is no HTTP status.
    if (!HttpQueryInfoW(Request(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length,
                        nullptr))
        return 0;
    return status;
}

std::wstring Exchange::Text(DWORD level) const
{
    DWORD length = 0;
    // Called without a buffer to learn the size in bytes. Any error but the expected one, such as
    // a missing header, ends in an empty string.
    HttpQueryInfoW(Request(), level, nullptr, &length, nullptr);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return {};
    std::wstring text(length / sizeof(wchar_t), L'\0');
    if (!HttpQueryInfoW(Request(), level, text.data(), &length, nullptr))
        return {};
    // The size asked for counts the terminator, the size returned on success does not: "OK" needs
    // three characters of room and is trimmed to two here.
    text.resize(length / sizeof(wchar_t));
    return text;
}

std::wstring Exchange::Custom(const std::wstring& name) const
{
    wchar_t buffer[256];
    DWORD length = sizeof buffer;
    // The same buffer carries the header name in and the value out. A value that does not fit
    // fails the query and reads as empty.
    wcsncpy(buffer, name.c_str(), 255);
    buffer[255] = L'\0';
    if (!HttpQueryInfoW(Request(), HTTP_QUERY_CUSTOM, buffer, &length, nullptr))
        return {};
    return std::wstring(buffer, length / sizeof(wchar_t));
}

std::string Exchange::Body(DWORD chunk) const
{
    std::string body;
    std::string buffer(chunk, '\0');
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(Request(), buffer.data(), chunk, &read))
            throw std::runtime_error("InternetReadFile failed with " + std::to_string(GetLastError()));
        // A successful read of zero bytes marks the end of the body.
        if (read == 0)
            return body;
        body.append(buffer, 0, read);
    }
}

Exchange Open(const std::string& url, const RequestOptions& options, bool send)
{
    bool secure = url.rfind("https://", 0) == 0;
    size_t hostStart = url.find("://") + 3;
    size_t pathStart = url.find('/', hostStart);
    std::string authority = url.substr(hostStart, pathStart - hostStart);
    size_t colon = authority.rfind(':');
    std::string host = authority.substr(0, colon);
    auto port = static_cast<INTERNET_PORT>(std::stoi(authority.substr(colon + 1)));
    std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);

    Exchange x;
    x.session.reset(InternetOpenW(L"NyxTest/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    // Callback and timeout are set on the session before the connection exists, because handles
    // derived from it inherit them.
    if (options.callback)
        InternetSetStatusCallbackW(x.session.get(), options.callback);
    if (options.receiveTimeout)
        InternetSetOptionW(x.session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT,
                           const_cast<DWORD*>(&options.receiveTimeout), sizeof(DWORD));
    x.connect.reset(InternetConnectW(x.session.get(), Wide(host).c_str(), port,
                                     options.user.empty() ? nullptr : options.user.c_str(),
                                     options.password.empty() ? nullptr : options.password.c_str(),
                                     INTERNET_SERVICE_HTTP, 0, options.context));
    std::vector<LPCWSTR> accept;
    for (const auto& type : options.acceptTypes)
        accept.push_back(type.c_str());
    // WinINet finds the end of the list by this null. The other entries point into `options`,
    // which outlives the call.
    accept.push_back(nullptr);
    x.request.reset(HttpOpenRequestW(x.connect.get(), options.method.c_str(), Wide(path).c_str(), nullptr,
                                     options.referrer.empty() ? nullptr : options.referrer.c_str(),
                                     accept.data(), options.flags | (secure ? INTERNET_FLAG_SECURE : 0),
                                     options.context));
    if (!x.request)
        throw std::runtime_error("HttpOpenRequestW failed with " + std::to_string(GetLastError()));
    if (send) {
        // A length of -1 tells WinINet to measure the null-terminated header block itself.
        x.sent = HttpSendRequestW(x.Request(), options.headers.empty() ? nullptr : options.headers.c_str(),
                                  static_cast<DWORD>(-1),
                                  options.body.empty() ? nullptr : const_cast<char*>(options.body.data()),
                                  static_cast<DWORD>(options.body.size()));
        // A failed send is recorded, not thrown, and its code is read before another call can
        // replace it.
        x.error = x.sent ? 0 : GetLastError();
    }
    return x;
}

} // namespace WinInetTest
