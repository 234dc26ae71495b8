// Handles, options, the error dialog and argument checks: everything that needs no server.
#include <gtest/gtest.h>
#include <wininet.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "WinInetHandles.h"
#include "wininet/InternetHandle.h"

namespace {

using WinInetUnit::Handle;

// These tests drive the WinINet API through real handles but need no server, because opening a
// session, connection or request sends nothing. Session and Connect build the upper levels of the
// handle chain, and a test opens its request below them. Local handles close in reverse order, so
// a request goes before its connection and session. Process-wide state such as connection limits,
// proxy variables and the dialog handler is put back at the end of a test, since later tests in
// the process share it.
Handle Session()
{
    return Handle(InternetOpenW(L"unit", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
}
Handle Connect(HINTERNET session)
{
    // For HTTP this only records the server and port, so nothing has to listen on port 9.
    return Handle(InternetConnectW(session, L"127.0.0.1", 9, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 7));
}

TEST(Options, ConnectionLimitsArePerProcessAndOnlyRaised)
{
    // The length is both input and output: buffer size going in, bytes written coming out. It
    // stays 4 between these calls, so it need not be set again.
    DWORD value = 0, length = sizeof value;
    ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, &length));
    // This expects the untouched default, so it fails if earlier code in the process changed the
    // limit.
    EXPECT_EQ(value, 6u);
    ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &value, &length));
    EXPECT_EQ(value, 4u);
    DWORD ten = 10;
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &ten, sizeof ten));
    ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, &length));
    EXPECT_EQ(value, 10u);
    // Zero is refused as a value, while six with a length of 2 is refused because the option is a
    // 4-byte DWORD.
    DWORD six = 6, zero = 0;
    EXPECT_FALSE(InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &zero, sizeof zero));
    EXPECT_FALSE(InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &six, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_BAD_OPTION_LENGTH));
    // Setting six after ten must report success. The resulting limit is not read back here.
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &six, sizeof six));
    // A query with too little room fails and reports the size it needs, here the 4 bytes of a
    // DWORD.
    length = 2;
    EXPECT_FALSE(InternetQueryOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, 4u);
}

TEST(Options, ProxyInformationFromTheEnvironment)
{
    // The machine running the tests may have a proxy configured, which would spoil the
    // direct-access check below.
    unsetenv("http_proxy"), unsetenv("HTTP_PROXY"), unsetenv("https_proxy"), unsetenv("HTTPS_PROXY");
    // The buffer holds the structure with its strings behind it, so it is far larger than the
    // structure and aligned for it.
    alignas(INTERNET_PROXY_INFO) char buffer[4096] = {};
    DWORD length = sizeof buffer;
    ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_PROXY, buffer, &length));
    auto* info = reinterpret_cast<INTERNET_PROXY_INFO*>(buffer);
    EXPECT_EQ(info->dwAccessType, static_cast<DWORD>(INTERNET_OPEN_TYPE_DIRECT));
    EXPECT_EQ(info->lpszProxy, nullptr);

    // The variables change between two queries with no session opened, so the option has to read
    // the environment at query time.
    setenv("http_proxy", "http://127.0.0.1:3128", 1);
    setenv("no_proxy", "localhost,127.0.0.1", 1);
    // 8 bytes cannot hold the structure. The size reported back exceeds
    // sizeof(INTERNET_PROXY_INFO) because it includes the strings.
    length = 8;
    EXPECT_FALSE(InternetQueryOptionW(nullptr, INTERNET_OPTION_PROXY, buffer, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_GT(length, sizeof(INTERNET_PROXY_INFO));
    length = sizeof buffer;
    ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_PROXY, buffer, &length));
    // `info` still points at the buffer, which the second query has filled anew.
    EXPECT_EQ(info->dwAccessType, static_cast<DWORD>(INTERNET_OPEN_TYPE_PROXY));
    ASSERT_NE(info->lpszProxy, nullptr);
    EXPECT_STREQ(info->lpszProxy, L"http=http://127.0.0.1:3128");
    // The commas of no_proxy come back as the semicolons of a WinINet bypass list.
    EXPECT_STREQ(info->lpszProxyBypass, L"localhost;127.0.0.1");
    unsetenv("http_proxy"), unsetenv("no_proxy");
}

TEST(Options, TimeoutsDefaultAndInheritFromTheSession)
{
    Handle session = Session();
    Handle connect = Connect(session.get());
    Handle request(HttpOpenRequestW(connect.get(), nullptr, L"/", nullptr, nullptr, nullptr, 0, 0));
    ASSERT_TRUE(request);
    DWORD value = 0, length = sizeof value;
    ASSERT_TRUE(InternetQueryOptionW(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &value, &length));
    EXPECT_EQ(value, 30000u);
    DWORD ms = 1234;
    // The session changes after the request was opened, yet the request reports 1234. An unset
    // timeout is therefore looked up through the parents when queried, not copied when the handle
    // is created.
    ASSERT_TRUE(InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms));
    ASSERT_TRUE(InternetQueryOptionW(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &value, &length));
    EXPECT_EQ(value, 1234u);
    ASSERT_TRUE(InternetQueryOptionW(request.get(), INTERNET_OPTION_HANDLE_TYPE, &value, &length));
    EXPECT_EQ(value, static_cast<DWORD>(INTERNET_HANDLE_TYPE_HTTP_REQUEST));
    EXPECT_FALSE(InternetQueryOptionW(request.get(), 9999, &value, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPTION));
}

TEST(Handles, WrongAndStaleHandlesAreRefused)
{
    Handle session = Session();
    // Kept as a raw HINTERNET, because the test closes it itself and an owning Handle would close
    // it again.
    HINTERNET stale = InternetOpenW(L"x", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_TRUE(InternetCloseHandle(stale));
    EXPECT_FALSE(InternetCloseHandle(stale));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Starts at 99 to show that a failed read still sets the count to 0.
    DWORD read = 99;
    char byte;
    EXPECT_FALSE(InternetReadFile(stale, &byte, 1, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A session is no connection, and a session cannot be read.
    EXPECT_EQ(HttpOpenRequestW(session.get(), nullptr, L"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
    EXPECT_FALSE(InternetReadFile(session.get(), &byte, 1, &read));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
    // Failure has its own value here, since null is a valid answer meaning that no callback was
    // set before.
    EXPECT_EQ(InternetSetStatusCallbackW(stale, nullptr), INTERNET_INVALID_STATUS_CALLBACK);
}

TEST(Handles, BadRequestsAreRefusedBeforeAnythingIsSent)
{
    Handle session = Session();
    Handle connect = Connect(session.get());
    // A blank in the method or the path would add a field to the request line, so both are refused
    // when the request is opened.
    EXPECT_EQ(HttpOpenRequestW(connect.get(), L"GET /evil", L"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(HttpOpenRequestW(connect.get(), nullptr, L"/a b", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The CR LF would end the Referer line and let "X: y" through as a header of its own.
    EXPECT_EQ(HttpOpenRequestW(connect.get(), nullptr, L"/", nullptr, L"http://r/\r\nX: y", nullptr, 0, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A server name with a path in it fails already at connect, and with the URL error instead of
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(
        InternetConnectW(session.get(), L"host/path", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));

    Handle request(HttpOpenRequestW(connect.get(), nullptr, L"/", nullptr, nullptr, nullptr, 0, 0));
    ASSERT_TRUE(request);
    // A length of -1 means the text runs to its terminator. The lone line feed between the headers
    // makes the block invalid, so the send fails and the request stays unsent for the checks
    // below.
    EXPECT_FALSE(HttpSendRequestW(request.get(), L"X-A: 1\nX-B: 2", static_cast<DWORD>(-1), nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_INVALID_HEADER));
    // Nothing was sent, so there is no response to read or query.
    char byte;
    DWORD read = 0;
    EXPECT_FALSE(InternetReadFile(request.get(), &byte, 1, &read));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
    DWORD status, length = sizeof status;
    EXPECT_FALSE(HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                &length, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
}

// Stands in for a user at the dialog: it stores a user name on the request and asks for a retry.
// The retry needs both the invalid-CA error and the change-options flag, so a call that loses
// either argument on the way fails the test.
DWORD CALLBACK Retry(HWND, HINTERNET request, DWORD error, DWORD flags, LPVOID*)
{
    wchar_t user[] = L"who";
    // The length is 3 characters, without the terminator.
    InternetSetOptionW(request, INTERNET_OPTION_USERNAME, user, 3);
    return error == ERROR_INTERNET_INVALID_CA && (flags & FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS)
               ? ERROR_INTERNET_FORCE_RETRY
               : ERROR_SUCCESS;
}

TEST(ErrorDialog, DefaultAnswerIsCancelAndAHandlerAnswersInstead)
{
    Handle session = Session();
    Handle connect = Connect(session.get());
    Handle request(HttpOpenRequestW(connect.get(), nullptr, L"/", nullptr, nullptr, nullptr, 0, 0));
    const DWORD flags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                        FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;
    // Has to run before a handler is installed, as it checks the answer given without one.
    EXPECT_EQ(InternetErrorDlg(nullptr, request.get(), ERROR_INTERNET_INVALID_CA, flags, nullptr),
              static_cast<DWORD>(ERROR_CANCELLED));
    // The dialog wants a request handle. The error is the return value itself, so GetLastError is
    // not consulted.
    EXPECT_EQ(InternetErrorDlg(nullptr, session.get(), ERROR_INTERNET_INVALID_CA, flags, nullptr),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // Installing returns the previous handler: null now, and Retry when it is removed at the end.
    EXPECT_EQ(WinPortSetInternetErrorDlgHandler(&Retry), nullptr);
    EXPECT_EQ(InternetErrorDlg(nullptr, request.get(), ERROR_INTERNET_INVALID_CA, flags, nullptr),
              static_cast<DWORD>(ERROR_INTERNET_FORCE_RETRY));
    // What the handler stored lands with the connection, for the requests made after it.
    wchar_t user[16];
    DWORD length = 16;
    ASSERT_TRUE(InternetQueryOptionW(connect.get(), INTERNET_OPTION_USERNAME, user, &length));
    EXPECT_STREQ(user, L"who");
    EXPECT_EQ(WinPortSetInternetErrorDlgHandler(nullptr), &Retry);
}

TEST(LastResponseInfo, PerThreadTextWithBufferRules)
{
    // An earlier test on this thread may have left a text behind.
    WinPort::Internet::ClearLastResponseInfo();
    // Starts at 1 so that the 0 expected below must have been written by the call. With no text
    // stored, a null buffer is accepted.
    DWORD error = 1, length = 0;
    EXPECT_TRUE(InternetGetLastResponseInfoW(&error, nullptr, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(error, 0u);

    WinPort::Internet::SetLastResponseInfo(550, L"550 No such file.");
    wchar_t text[32];
    length = 5;
    EXPECT_FALSE(InternetGetLastResponseInfoW(&error, text, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The text has 17 characters. A short buffer reports 18 with the terminator, while success
    // reports 17 without it.
    EXPECT_EQ(length, 18u);
    length = 32;
    ASSERT_TRUE(InternetGetLastResponseInfoW(&error, text, &length));
    EXPECT_EQ(error, 550u);
    EXPECT_EQ(length, 17u);
    EXPECT_STREQ(text, L"550 No such file.");
    // Another thread has its own.
    std::thread([] {
        // Runs while the 550 text is still stored on the main thread, so an empty result shows the
        // two are separate.
        DWORD e = 1, n = 0;
        EXPECT_TRUE(InternetGetLastResponseInfoW(&e, nullptr, &n));
        EXPECT_EQ(n, 0u);
    }).join();
    WinPort::Internet::ClearLastResponseInfo();
}

} // namespace
