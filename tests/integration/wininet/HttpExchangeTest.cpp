// Requests and responses through the WinINet functions against the Python behaviour server.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>

#include "HttpServers.h"
#include "WinInetClient.h"

using namespace WinInetTest;

namespace {

class HttpExchange : public BehaviourServerSuite {
  protected:
    // The echo of a request: method, path, body and the headers by lower-case name.
    struct Echo {
        std::string method, path, body;
        std::multimap<std::string, std::string> headers;
    };
    static Echo ParseEcho(const std::string& json)
    {
        rapidjson::Document doc;
        doc.Parse(json.c_str());
        Echo echo;
        echo.method = doc["method"].GetString();
        echo.path = doc["path"].GetString();
        std::string hex = doc["body"].GetString();
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            echo.body += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        for (const auto& pair : doc["headers"].GetArray()) {
            std::string name = pair[0].GetString();
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            echo.headers.emplace(name, pair[1].GetString());
        }
        return echo;
    }
};

TEST_F(HttpExchange, StatusCodeAndReasonAsNumberAndText)
{
    Exchange x = Send(Url("/status/418?reason=Short%20and%20stout"));
    ASSERT_TRUE(x.sent) << x.error;
    EXPECT_EQ(x.Status(), 418u);
    EXPECT_EQ(x.Text(HTTP_QUERY_STATUS_CODE), L"418");
    EXPECT_EQ(x.Text(HTTP_QUERY_STATUS_TEXT), L"Short and stout");
    EXPECT_EQ(x.Text(HTTP_QUERY_VERSION), L"HTTP/1.1");
    EXPECT_EQ(x.Body(), "status body");
}

TEST_F(HttpExchange, RawHeadersAreTheStatusLineAndEveryLineEndedByCrLf)
{
    Exchange x = Send(Url("/duplicate"));
    ASSERT_TRUE(x.sent);
    std::wstring raw = x.Text(HTTP_QUERY_RAW_HEADERS_CRLF);
    EXPECT_EQ(raw.rfind(L"HTTP/1.1 200 OK\r\n", 0), 0u) << Narrow(raw);
    EXPECT_EQ(raw.substr(raw.size() - 4), L"\r\n\r\n");
    EXPECT_NE(raw.find(L"\r\nX-Dup: first\r\nX-Dup: second\r\n"), std::wstring::npos) << Narrow(raw);
    // No bare CR or LF anywhere.
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == L'\r') {
            EXPECT_EQ(raw[i + 1], L'\n');
        }
        if (raw[i] == L'\n') {
            EXPECT_EQ(raw[i - 1], L'\r');
        }
    }
}

TEST_F(HttpExchange, BufferRulesOfHeaderQueries)
{
    Exchange x = Send(Url("/status/200?reason=Fine"));
    ASSERT_TRUE(x.sent);
    // No buffer: the size needed in bytes, terminator included.
    DWORD length = 0;
    EXPECT_FALSE(HttpQueryInfoW(x.Request(), HTTP_QUERY_STATUS_TEXT, nullptr, &length, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, 5 * sizeof(wchar_t));
    // One character short: still too small, same answer.
    wchar_t text[5] = {L'x', L'x', L'x', L'x', L'x'};
    length = 4 * sizeof(wchar_t);
    EXPECT_FALSE(HttpQueryInfoW(x.Request(), HTTP_QUERY_STATUS_TEXT, text, &length, nullptr));
    EXPECT_EQ(length, 5 * sizeof(wchar_t));
    // Exactly enough: the text, terminated, and the length without the terminator.
    length = 5 * sizeof(wchar_t);
    ASSERT_TRUE(HttpQueryInfoW(x.Request(), HTTP_QUERY_STATUS_TEXT, text, &length, nullptr));
    EXPECT_EQ(length, 4 * sizeof(wchar_t));
    EXPECT_STREQ(text, L"Fine");
    // Numbers need four bytes.
    DWORD number = 0;
    length = 2;
    EXPECT_FALSE(HttpQueryInfoW(x.Request(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &number,
                                &length, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, 4u);
    // A header the response does not have.
    length = sizeof text;
    EXPECT_FALSE(HttpQueryInfoW(x.Request(), HTTP_QUERY_LAST_MODIFIED, text, &length, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
}

TEST_F(HttpExchange, NumbersSystemTimesAndRepeatedHeaders)
{
    Exchange x = Send(Url("/modified/784111777")); // Sun, 06 Nov 1994 08:49:37 GMT
    ASSERT_TRUE(x.sent);
    DWORD contentLength = 0, length = sizeof contentLength;
    ASSERT_TRUE(HttpQueryInfoW(x.Request(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                               &contentLength, &length, nullptr));
    EXPECT_EQ(contentLength, 5u);
    SYSTEMTIME st{};
    length = sizeof st;
    ASSERT_TRUE(HttpQueryInfoW(x.Request(), HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st,
                               &length, nullptr));
    EXPECT_EQ(st.wYear, 1994);
    EXPECT_EQ(st.wMonth, 11);
    EXPECT_EQ(st.wDay, 6);
    EXPECT_EQ(st.wDayOfWeek, 0);
    EXPECT_EQ(st.wHour, 8);
    EXPECT_EQ(st.wMinute, 49);
    EXPECT_EQ(st.wSecond, 37);

    Exchange dup = Send(Url("/duplicate"));
    ASSERT_TRUE(dup.sent);
    wchar_t name[16] = L"X-Dup";
    std::vector<std::wstring> values;
    for (DWORD index = 0;;) {
        wchar_t buffer[32];
        wcscpy(buffer, name);
        length = sizeof buffer;
        if (!HttpQueryInfoW(dup.Request(), HTTP_QUERY_CUSTOM, buffer, &length, &index)) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
            break;
        }
        values.emplace_back(buffer);
    }
    EXPECT_EQ(values, (std::vector<std::wstring>{L"first", L"second"}));
}

TEST_F(HttpExchange, ConditionalRequestGetsNotModified)
{
    RequestOptions options;
    options.headers = L"If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
    Exchange x = Send(Url("/modified/784111777"), options);
    ASSERT_TRUE(x.sent);
    EXPECT_EQ(x.Status(), 304u);
    EXPECT_EQ(x.Body(), "");
}

TEST_F(HttpExchange, RequestCarriesMethodHeadersAndBodyExactly)
{
    RequestOptions options;
    options.method = L"PUT";
    options.headers = L"X-One: 1\r\nX-Two:  two words  \r\n\r\n";
    options.body = std::string("a\0b", 3) + "\xff";
    options.acceptTypes = {L"text/html", L"application/json"};
    options.referrer = L"http://referrer.example/page";
    Echo echo = ParseEcho(Send(Url("/echo?q=1"), options).Body());
    EXPECT_EQ(echo.method, "PUT");
    EXPECT_EQ(echo.path, "/echo?q=1");
    EXPECT_EQ(echo.body, options.body);
    auto one = [&](const char* name) {
        auto range = echo.headers.equal_range(name);
        return std::distance(range.first, range.second) == 1 ? range.first->second
                                                             : std::string("<not once>");
    };
    EXPECT_EQ(one("x-one"), "1");
    EXPECT_EQ(one("x-two"), "two words");
    EXPECT_EQ(one("accept"), "text/html, application/json");
    EXPECT_EQ(one("referer"), "http://referrer.example/page");
    EXPECT_EQ(one("user-agent"), "NyxTest/1.0");
    EXPECT_EQ(one("content-length"), "4");
    // Nothing the caller did not ask for.
    EXPECT_EQ(echo.headers.count("content-type"), 0u);
    EXPECT_EQ(echo.headers.count("expect"), 0u);
}

TEST_F(HttpExchange, PostWithoutBodySendsZeroLengthAndGetSendsNone)
{
    RequestOptions post;
    post.method = L"POST";
    Echo echo = ParseEcho(Send(Url("/echo"), post).Body());
    EXPECT_EQ(echo.method, "POST");
    ASSERT_EQ(echo.headers.count("content-length"), 1u);
    EXPECT_EQ(echo.headers.find("content-length")->second, "0");
    Echo get = ParseEcho(Send(Url("/echo")).Body());
    EXPECT_EQ(get.headers.count("content-length"), 0u);
    EXPECT_EQ(get.headers.count("accept"), 0u); // no accept types given: no Accept line
}

TEST_F(HttpExchange, RedirectsFollowedAsBrowsersDo)
{
    struct Case {
        const char* code;
        const wchar_t* method;
        const char* finalMethod;
        bool bodyKept;
    } cases[] = {
        {"301", L"POST", "GET", false}, {"302", L"POST", "GET", false}, {"303", L"POST", "GET", false},
        {"303", L"PUT", "GET", false},  {"307", L"POST", "POST", true}, {"308", L"PUT", "PUT", true},
        {"302", L"PUT", "PUT", true},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        // Wine's WinINet follows 301, 302 and 303 only (a 307 or 308 comes back to the caller as it
        // is), and always as a GET without the body. Neither is documented; WinPort follows them as
        // browsers do, so only the cases where both agree run here.
        if (c.bodyKept)
            continue;
#endif
        SCOPED_TRACE(std::string(c.code) + " " + Narrow(c.method));
        RequestOptions options;
        options.method = c.method;
        options.body = "payload";
        // A relative Location, resolved against the URL of the request.
        Exchange x = Send(Url(std::string("/redirect/") + c.code + "?to=../echo%3Fhop%3D1"), options);
        ASSERT_TRUE(x.sent) << x.error;
        EXPECT_EQ(x.Status(), 200u);
        Echo echo = ParseEcho(x.Body());
        EXPECT_EQ(echo.method, c.finalMethod);
        EXPECT_EQ(echo.path, "/echo?hop=1");
        EXPECT_EQ(echo.body, c.bodyKept ? "payload" : "");
        wchar_t url[256];
        DWORD length = 256;
        ASSERT_TRUE(InternetQueryOptionW(x.Request(), INTERNET_OPTION_URL, url, &length));
        EXPECT_EQ(std::wstring(url), Wide(Url("/echo?hop=1")));
    }
}

// Whether a redirect leaves the server a request was made to decides whether its private lines
// go along. Each request decides that for its own server, also when the thread's request before it
// went to the same server by another name (another origin).
TEST_F(HttpExchange, PrivateHeadersStayWithTheServerTheRequestWasMadeTo)
{
    auto byName = [](std::string url) { return url.replace(url.find("127.0.0.1"), 9, "localhost"); };
    const std::string echo = Url("/echo"), redirect = Url("/redirect/302?to=");
    RequestOptions options;
    options.headers = L"Cookie: secret\r\nX-Public: open\r\n";
    struct Case {
        std::string url;
        bool cookieKept;
    } cases[] = {
        {echo, true},
        {byName(redirect) + echo, false},
        {redirect + echo, true},
        {byName(redirect) + byName(echo), true},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        // Wine's WinINet sends the caller's private lines on to any server a redirect names;
        // WinPort keeps them from another origin, so only the cases where both agree run here.
        if (!c.cookieKept)
            continue;
#endif
        SCOPED_TRACE(c.url);
        Exchange x = Send(c.url, options);
        ASSERT_TRUE(x.sent) << x.error;
        Echo answer = ParseEcho(x.Body());
        EXPECT_EQ(answer.headers.count("cookie"), c.cookieKept ? 1u : 0u);
        EXPECT_EQ(answer.headers.count("x-public"), 1u);
    }
}

TEST_F(HttpExchange, NoAutoRedirectReturnsTheRedirectItself)
{
    RequestOptions options;
    options.flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    Exchange x = Send(Url("/redirect/302?to=/elsewhere"), options);
    ASSERT_TRUE(x.sent);
    EXPECT_EQ(x.Status(), 302u);
    EXPECT_EQ(x.Text(HTTP_QUERY_LOCATION), L"/elsewhere");
    EXPECT_EQ(x.Body(), "moved");
}

TEST_F(HttpExchange, EndlessRedirectsFailAfterTheLimit)
{
    Exchange x = Send(Url("/loop"));
    EXPECT_FALSE(x.sent);
    EXPECT_EQ(x.error, static_cast<DWORD>(ERROR_HTTP_REDIRECT_FAILED));
}

TEST_F(HttpExchange, ChunkedBodyComesWholeAndReadsFillTheBuffer)
{
    Exchange x = Send(Url("/chunked/100000?piece=777"));
    ASSERT_TRUE(x.sent);
    std::string body;
    char buffer[4096];
    for (;;) {
        DWORD read = 12345;
        ASSERT_TRUE(InternetReadFile(x.Request(), buffer, sizeof buffer, &read));
        if (read == 0)
            break;
        body.append(buffer, read);
        if (body.size() < 100000) {
            EXPECT_EQ(read, sizeof buffer) << "short read before the end at " << body.size();
        }
    }
    ASSERT_EQ(body.size(), 100000u);
    for (size_t i = 0; i < body.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(body[i]), i % 256) << i;
    // After the end, reads keep answering TRUE with nothing.
    DWORD read = 1;
    EXPECT_TRUE(InternetReadFile(x.Request(), buffer, sizeof buffer, &read));
    EXPECT_EQ(read, 0u);
}

TEST_F(HttpExchange, CredentialsAnswerBasicAndDigestChallenges)
{
#ifdef _WIN32
    // Wine's WinINet answers Basic challenges but not Digest ones, which the platform does.
    for (const char* scheme : {"basic"}) {
#else
    for (const char* scheme : {"basic", "digest"}) {
#endif
        SCOPED_TRACE(scheme);
        RequestOptions options;
        options.user = L"ann";
        options.password = L"s3cret";
        Exchange x = Send(Url(std::string("/") + scheme + "/ann/s3cret"), options);
        ASSERT_TRUE(x.sent) << x.error;
        EXPECT_EQ(x.Status(), 200u);
        EXPECT_EQ(x.Body(), "welcome");

        options.password = L"wrong";
        Exchange refused = Send(Url(std::string("/") + scheme + "/ann/s3cret"), options);
        ASSERT_TRUE(refused.sent);
        EXPECT_EQ(refused.Status(), 401u);
        EXPECT_EQ(refused.Body(), "who are you");
    }
    // Without credentials the challenge reaches the caller.
    Exchange anonymous = Send(Url("/basic/ann/s3cret"));
    ASSERT_TRUE(anonymous.sent);
    EXPECT_EQ(anonymous.Status(), 401u);
}

DWORD CALLBACK TypeCredentials(HWND, HINTERNET request, DWORD error, DWORD, LPVOID*)
{
    if (error != ERROR_INTERNET_INCORRECT_PASSWORD)
        return ERROR_CANCELLED;
    wchar_t user[] = L"ann", password[] = L"s3cret";
    InternetSetOptionW(request, INTERNET_OPTION_USERNAME, user, 3);
    InternetSetOptionW(request, INTERNET_OPTION_PASSWORD, password, 6);
    return ERROR_INTERNET_FORCE_RETRY;
}

// The download worker's pattern: a 401 goes to the error dialog, whose handler types the
// credentials; the retry is a new request on the same connection.
TEST_F(HttpExchange, ErrorDialogHandlerSuppliesCredentialsForTheRetry)
{
    Exchange x = Send(Url("/digest/ann/s3cret"));
    ASSERT_TRUE(x.sent);
    ASSERT_EQ(x.Status(), 401u);
    const DWORD flags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                        FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;
    WinPortSetInternetErrorDlgHandler(&TypeCredentials);
    DWORD answer = InternetErrorDlg(nullptr, x.Request(), 401, flags, nullptr);
    WinPortSetInternetErrorDlgHandler(nullptr);
    ASSERT_EQ(answer, static_cast<DWORD>(ERROR_INTERNET_FORCE_RETRY));
    x.request.reset(HttpOpenRequestW(x.connect.get(), nullptr, L"/digest/ann/s3cret", nullptr, nullptr,
                                     nullptr, INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION, 0));
    ASSERT_TRUE(HttpSendRequestW(x.Request(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(x.Status(), 200u);
    EXPECT_EQ(x.Body(), "welcome");
}

TEST_F(HttpExchange, NewSessionsReuseTheKeptAliveConnection)
{
    // Each request has its own session, connection and request handle, as the library makes them.
    std::vector<std::wstring> connections;
    for (int i = 0; i < 3; ++i) {
        Exchange x = Send(Url("/bytes/10"));
        ASSERT_TRUE(x.sent);
        x.Body();
        connections.push_back(x.Custom(L"X-Connection"));
    }
    ASSERT_FALSE(connections[0].empty());
    EXPECT_EQ(connections[1], connections[0]);
    EXPECT_EQ(connections[2], connections[0]);
    // A response that closes its connection is not reused.
    Exchange closing = Send(Url("/close"));
    ASSERT_TRUE(closing.sent);
    closing.Body();
    Exchange after = Send(Url("/bytes/10"));
    ASSERT_TRUE(after.sent);
    EXPECT_NE(after.Custom(L"X-Connection"), closing.Custom(L"X-Connection"));
}

// Requests for "http://nyx-target.invalid" through a session's proxy reach the behaviour server,
// which sees the absolute URL; without the proxy the name would not even resolve.
TEST_F(HttpExchange, ProxiesFromTheSessionOrTheEnvironment)
{
    std::wstring proxy = L"http=127.0.0.1:" + std::to_wstring(server->Port());
    auto viaProxy = [&](DWORD access, const wchar_t* list) {
        Handle session(InternetOpenW(L"NyxTest/1.0", access, list, nullptr, 0));
        Handle connect(InternetConnectW(session.get(), L"nyx-target.invalid", 80, nullptr, nullptr,
                                        INTERNET_SERVICE_HTTP, 0, 0));
        Handle request(HttpOpenRequestW(connect.get(), nullptr, L"/echo", nullptr, nullptr, nullptr, 0, 0));
        if (!HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0))
            return std::string("failed ") + std::to_string(GetLastError());
        Exchange x;
        x.request = std::move(request);
        return ParseEcho(x.Body()).path;
    };
    EXPECT_EQ(viaProxy(INTERNET_OPEN_TYPE_PROXY, proxy.c_str()), "http://nyx-target.invalid/echo");
    setenv("http_proxy", Narrow(L"http://127.0.0.1:" + std::to_wstring(server->Port())).c_str(), 1);
    EXPECT_EQ(viaProxy(INTERNET_OPEN_TYPE_PRECONFIG, nullptr), "http://nyx-target.invalid/echo");
    unsetenv("http_proxy");
}

} // namespace
