// WinHTTP's handle, argument and state rules, which refuse bad calls before any network work.
#include <winhttp.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A session, a connection made from it and a request made from that, opened without any check; a
// test has to assert that none is null. Opening them contacts no host, so it doesn't matter
// whether anything listens on the port.
struct Handles {
    Handles()
    {
        session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, nullptr, nullptr, 0);
        connection = WinHttpConnect(session, L"127.0.0.1", 1, 0);
        request = WinHttpOpenRequest(connection, L"GET", L"/", nullptr, nullptr, nullptr, 0);
    }
    ~Handles()
    {
        // Children go before their parents. A test that closes a handle itself has to set the
        // member to null, or the old value would be closed again here.
        for (HINTERNET handle : {request, connection, session})
            WinHttpCloseHandle(handle);
    }
    HINTERNET session, connection, request;
};

// The last error of a call that must fail.
DWORD FailureOf(const std::function<bool()>& call)
{
    // Clears what an earlier call left, so that a failure which sets no error can't pass for the
    // expected one.
    SetLastError(0);
    // A call that unexpectedly works yields ERROR_SUCCESS, which no case expects, so the
    // comparison fails. The error is read straight after the call, before anything can overwrite
    // it.
    return call() ? ERROR_SUCCESS : GetLastError();
}

TEST(WinHttpHandles, BadArgumentsAreRefusedWithThePlatformsErrors)
{
    Handles h;
    // With a null handle the cases would fail for a reason other than the one they name.
    ASSERT_TRUE(h.session && h.connection && h.request);
    // A valid value, so that the refusals that use it come from the option number or the handle's
    // type.
    DWORD timeout = 1000;
    // Two bytes, where the time-out option takes a four-byte DWORD.
    WORD shortValue = 1;
    DWORD status = 0, size = sizeof status;
    // The lambdas return a handle or a BOOL; std::function turns either into bool, so null and
    // FALSE both count as failure.
    struct Case {
        const char* what;
        std::function<bool()> call;
        DWORD error;
    };
    // The cases share the handles in h, and the state cases rely on the request never having been
    // sent; the send in the last case is refused as well, since the upgrade option was never set
    // on the request. Line breaks matter because agent, host, path and referrer end up in the
    // lines of the request's head, where a break would start another field.
    const Case cases[] = {
        {"asynchronous session", [] { return WinHttpOpen(nullptr, 0, nullptr, nullptr, WINHTTP_FLAG_ASYNC); },
         ERROR_NOT_SUPPORTED},
        {"agent with a line break", [] { return WinHttpOpen(L"a\r\nX-Evil: 1", 0, nullptr, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"no handle", [] { return WinHttpConnect(nullptr, L"localhost", 80, 0); }, ERROR_INVALID_HANDLE},
        {"request as session", [&] { return WinHttpConnect(h.request, L"localhost", 80, 0); },
         ERROR_WINHTTP_INCORRECT_HANDLE_TYPE},
        {"empty host", [&] { return WinHttpConnect(h.session, L"", 80, 0); }, ERROR_INVALID_PARAMETER},
        {"host with a path", [&] { return WinHttpConnect(h.session, L"host/x", 80, 0); },
         ERROR_INVALID_PARAMETER},
        {"host with a user", [&] { return WinHttpConnect(h.session, L"me@host", 80, 0); },
         ERROR_INVALID_PARAMETER},
        {"host with a line break", [&] { return WinHttpConnect(h.session, L"host\r\n", 80, 0); },
         ERROR_INVALID_PARAMETER},
        {"verb with a blank",
         [&] { return WinHttpOpenRequest(h.connection, L"GE T", L"/", nullptr, nullptr, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"path with a blank",
         [&] { return WinHttpOpenRequest(h.connection, L"GET", L"/a b", nullptr, nullptr, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"path with a line break",
         [&] {
             return WinHttpOpenRequest(h.connection, L"GET", L"/\r\nHost: x", nullptr, nullptr, nullptr, 0);
         },
         ERROR_INVALID_PARAMETER},
        {"referrer with a line break",
         [&] { return WinHttpOpenRequest(h.connection, L"GET", L"/", nullptr, L"a\nb", nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"unknown option", [&] { return WinHttpSetOption(h.request, 9999, &timeout, sizeof timeout); },
         ERROR_WINHTTP_INVALID_OPTION},
        {"short option value",
         [&] {
             return WinHttpSetOption(h.request, WINHTTP_OPTION_SEND_TIMEOUT, &shortValue, sizeof shortValue);
         },
         ERROR_INSUFFICIENT_BUFFER},
        {"time-out on a connection",
         [&] {
             return WinHttpSetOption(h.connection, WINHTTP_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);
         },
         ERROR_WINHTTP_INCORRECT_HANDLE_TYPE},
        {"upgrade on a session",
         [&] { return WinHttpSetOption(h.session, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0); },
         ERROR_WINHTTP_INCORRECT_HANDLE_TYPE},
        {"response before sending", [&] { return WinHttpReceiveResponse(h.request, nullptr); },
         ERROR_WINHTTP_INCORRECT_HANDLE_STATE},
        {"headers before a response",
         [&] {
             return WinHttpQueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                        nullptr, &status, &size, nullptr);
         },
         ERROR_WINHTTP_INCORRECT_HANDLE_STATE},
        {"upgrade before a response", [&] { return WinHttpWebSocketCompleteUpgrade(h.request, 0); },
         ERROR_WINHTTP_INCORRECT_HANDLE_STATE},
        {"a plain request", [&] { return WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, 0, 0); },
         ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureOf(c.call), c.error) << c.what;
}

TEST(WinHttpHandles, ClosingAParentLeavesItsChildrenUsable)
{
    Handles h;
    // Parents go first, the reverse of the destructor's order, so the request has to manage
    // without the session and the connection it came from.
    ASSERT_TRUE(WinHttpCloseHandle(h.session));
    ASSERT_TRUE(WinHttpCloseHandle(h.connection));
    // This option is a plain switch and takes no value, hence null and 0.
    EXPECT_TRUE(WinHttpSetOption(h.request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0));
    // A length of -1 says that the text ends with a null character.
    EXPECT_TRUE(WinHttpAddRequestHeaders(h.request, L"x-a: 1", static_cast<DWORD>(-1), 0));
    // The first close ended the handle, so a second one is refused like any unknown value.
    EXPECT_FALSE(WinHttpCloseHandle(h.session));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Keeps the destructor from closing the two old values again.
    h.session = h.connection = nullptr;
}

} // namespace
