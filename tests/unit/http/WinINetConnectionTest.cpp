// The WinINet connection through a scripted platform: the exact calls and arguments, the parsing of
// what WinINet answers, and the way failures become the Failed state with the platform's text.
#include "FakePlatformAPI.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpWinINetConnection.h"

#include <NyxPath.h>

#include <gtest/gtest.h>

using namespace NyxWeb::Http;
using NyxTest::FakePlatformAPI;

namespace {

NyxStringT<wchar_t> WinINetText(DWORD code)
{
    return SystemIO::Error::GetMessageW(code, L"WININET.DLL", 0x0400);
}

class WinINetConnectionTest : public ::testing::Test {
  protected:
    std::shared_ptr<Connection> Make(const wchar_t* url = L"http://example.test/",
                                     const wchar_t* method = L"GET", const wchar_t* referrer = L"")
    {
        return Transport::CreateDefault()->CreateConnection(url, method, L"Agent/1", referrer);
    }
    // Opens, sends and reports success; the calls so far are then cleared.
    std::shared_ptr<Connection> MakeSent(HeaderList headers = {})
    {
        auto connection = Make();
        EXPECT_TRUE(connection->Open(std::move(headers)));
        EXPECT_TRUE(connection->SendRequest());
        api.calls.clear();
        return connection;
    }

    FakePlatformAPI api;
    NyxTest::ScopedPlatformAPI installed{&api};
};

} // namespace

TEST_F(WinINetConnectionTest, WholeExchangeMakesExactlyTheseCalls)
{
    api.body = std::string(3000, 'b');
    auto connection = Make(L"http://example.test/a?b=c", L"GET", L"http://referrer.test/");
    ASSERT_TRUE(connection->Open({{L"X-One", L"1"}}));
    EXPECT_EQ(connection->GetState(), NotSent);
    uint64_t written = 0;
    ASSERT_TRUE(connection->WriteRequestData("hello", 5, &written, 0, 5));
    EXPECT_EQ(written, 5u);
    ASSERT_TRUE(connection->SendRequest());
    EXPECT_EQ(connection->GetState(), Sent);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(connection->GetStatusCode(), 200);
    std::vector<char> buffer(4096);
    uint64_t read = 0;
    ASSERT_TRUE(connection->ReadResponseData(buffer.data(), buffer.size(), &read, 0, 3000));
    EXPECT_EQ(read, 3000u);
    ASSERT_TRUE(connection->ReadResponseData(buffer.data(), buffer.size(), &read, 3000, 3000));
    EXPECT_EQ(read, 0u);
    connection.reset();

    const std::vector<std::string> expected{
        "InternetOpen",        "InternetConnect",    "HttpOpenRequest",  "HttpSendRequest",
        "HttpQueryInfo",       "InternetReadFile",   "InternetReadFile", "InternetCloseHandle",
        "InternetCloseHandle", "InternetCloseHandle"};
    EXPECT_EQ(api.calls, expected);
    EXPECT_EQ(api.agent, L"Agent/1");
    EXPECT_EQ(api.accessType, static_cast<DWORD>(INTERNET_OPEN_TYPE_PRECONFIG));
    EXPECT_EQ(api.connect->session, NyxTest::kSession);
    EXPECT_EQ(api.connect->service, static_cast<DWORD>(INTERNET_SERVICE_HTTP));
    EXPECT_EQ(api.connect->flags, 0u);
    EXPECT_EQ(api.connect->context, 0u);
    EXPECT_EQ(api.openRequest->verb, L"GET");
    EXPECT_EQ(api.openRequest->version, L"HTTP/1.1");
    EXPECT_EQ(api.openRequest->referrer, L"http://referrer.test/");
    EXPECT_EQ(api.openRequest->context, 0u);
    ASSERT_EQ(api.sends.size(), 1u);
    EXPECT_EQ(api.sends[0].headers, L"X-One: 1\r\n");
    EXPECT_EQ(api.sends[0].body, "hello");
    EXPECT_EQ(api.readSizes, (std::vector<DWORD>{4096, 4096}));
    EXPECT_EQ(api.closed, (std::vector<HINTERNET>{NyxTest::kRequest, NyxTest::kConnect, NyxTest::kSession}));
}

TEST_F(WinINetConnectionTest, UrlPartsBecomeServerPortFlagsAndObjectName)
{
    struct Case {
        const wchar_t* url;
        const wchar_t* server;
        INTERNET_PORT port;
        bool secure;
        const wchar_t* object;
        std::optional<std::wstring> user, password;
    };
    const Case cases[] = {
        {L"https://example.test/a", L"example.test", 443, true, L"/a", {}, {}},
        {L"HTTPS://example.test", L"example.test", 443, true, L"/", {}, {}},
        {L"http://example.test:8080/p/q?x=1&y=2", L"example.test", 8080, false, L"/p/q?x=1&y=2", {}, {}},
        {L"http://user:secret@example.test/", L"example.test", 80, false, L"/", L"user", L"secret"},
        {L"http://example.test?q", L"example.test", 80, false, L"/?q", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << NyxStringT<char>(NyxStringT<wchar_t>(c.url)).GetString());
        ASSERT_TRUE(Make(c.url)->Open({}));
        EXPECT_EQ(api.connect->server, c.server);
        EXPECT_EQ(api.connect->port, c.port);
        EXPECT_EQ(api.connect->user, c.user);
        EXPECT_EQ(api.connect->password, c.password);
        EXPECT_EQ(api.openRequest->object, c.object);
        EXPECT_EQ((api.openRequest->flags & INTERNET_FLAG_SECURE) != 0, c.secure);
    }
}

TEST_F(WinINetConnectionTest, UrlOfAnotherSchemeOrNoneIsRefusedBeforeAnyPlatformCall)
{
    for (const wchar_t* url :
         {L"ftp://example.test:21/f", L"file:///etc/passwd", L"gopher://example.test:70/",
          L"mailto:someone@example.test", L"//example.test/", L"example.test/x", L""}) {
        SCOPED_TRACE(NyxStringT<char>(NyxStringT<wchar_t>(url)).GetString());
        auto connection = Make(url);
        EXPECT_FALSE(connection->Open({}));
        EXPECT_EQ(connection->GetState(), Failed);
        Response response(connection);
        EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(ERROR_INTERNET_UNRECOGNIZED_SCHEME));
        EXPECT_EQ(response.GetErrorMessage(), WinINetText(ERROR_INTERNET_UNRECOGNIZED_SCHEME));
        EXPECT_FALSE(response.GetErrorMessage().IsEmpty());
    }
    EXPECT_TRUE(api.calls.empty());
}

TEST_F(WinINetConnectionTest, HeaderListBecomesHeaderBlockAndAcceptArray)
{
    struct Case {
        HeaderList headers;
        std::wstring block;
        std::vector<std::wstring> accept;
    };
    const Case cases[] = {
        {{}, L"", {L"*/*"}},
        {{{L"accept", L"text/html, application/json"}, {L"Content-Length", L"5"}, {L"X-A", L"1"}},
         L"X-A: 1\r\n",
         {L"text/html", L"application/json"}},
        {{{L"Accept", L"a/b"}, {L"X-B", L" spaced "}, {L"ACCEPT", L"c/d"}, {L"content-length", L"9"}},
         L"X-B:  spaced \r\n",
         {L"c/d"}},
        {{{L"Accept", L" , "}}, L"", {}},
    };
    for (const Case& c : cases) {
        auto connection = Make();
        ASSERT_TRUE(connection->Open(c.headers));
        EXPECT_EQ(api.openRequest->accept, c.accept);
        ASSERT_TRUE(connection->SendRequest());
        EXPECT_EQ(api.sends.back().headers, c.block);
    }
}

TEST_F(WinINetConnectionTest, KeepAliveAndRedirectSettingsChooseFlags)
{
    struct Case {
        bool keepAlive, autoRedirect;
        DWORD flags;
    };
    const Case cases[] = {
        {true, true, INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION},
        {false, true, INTERNET_FLAG_NO_CACHE_WRITE},
        {true, false,
         INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT},
        {false, false, INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT},
    };
    for (const Case& c : cases) {
        auto connection = Make();
        connection->SetKeepAlive(c.keepAlive);
        connection->SetAllowAutoRedirect(c.autoRedirect);
        ASSERT_TRUE(connection->Open({}));
        EXPECT_EQ(api.openRequest->flags, c.flags);
    }
}

TEST_F(WinINetConnectionTest, TimeoutSetsReceiveSendConnectInMilliseconds)
{
    struct Case {
        int64_t ticks;
        std::vector<std::pair<DWORD, DWORD>> options;
    };
    const Case cases[] = {
        {300'000'000, {{6, 30000}, {5, 30000}, {2, 30000}}},
        {9'999, {{6, 0}, {5, 0}, {2, 0}}},
        {0, {}},
    };
    for (const Case& c : cases) {
        api.options.clear();
        auto connection = Make();
        connection->SetTimeout(NyxUtils::TimeDelta::FromTicks(c.ticks));
        ASSERT_TRUE(connection->Open({}));
        EXPECT_EQ(api.options, c.options);
    }
}

TEST_F(WinINetConnectionTest, FailedSendIsRetriedWhileTheDialogAsksForIt)
{
    api.sendErrors = {ERROR_INTERNET_INVALID_CA, ERROR_INTERNET_INCORRECT_PASSWORD};
    api.dialogAnswers = {ERROR_INTERNET_FORCE_RETRY, ERROR_INTERNET_FORCE_RETRY};
    auto connection = Make();
    ASSERT_TRUE(connection->Open({{L"X-A", L"1"}}));
    uint64_t written = 0;
    connection->WriteRequestData("body", 4, &written, 0, 4);
    EXPECT_TRUE(connection->SendRequest());
    EXPECT_EQ(connection->GetState(), Sent);

    ASSERT_EQ(api.sends.size(), 3u);
    for (const auto& send : api.sends) {
        EXPECT_EQ(send.headers, L"X-A: 1\r\n");
        EXPECT_EQ(send.body, "body");
    }
    ASSERT_EQ(api.dialogs.size(), 2u);
    EXPECT_EQ(api.dialogs[0].error, static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
    EXPECT_EQ(api.dialogs[1].error, static_cast<DWORD>(ERROR_INTERNET_INCORRECT_PASSWORD));
    for (const auto& dialog : api.dialogs) {
        EXPECT_EQ(dialog.parent, GetDesktopWindow());
        EXPECT_EQ(dialog.request, NyxTest::kRequest);
        EXPECT_EQ(dialog.flags, 7u);
        EXPECT_EQ(dialog.data, nullptr);
    }
}

TEST_F(WinINetConnectionTest, DialogAnswerOtherThanRetryFailsWithTheSendsOwnError)
{
    for (DWORD answer : {DWORD(ERROR_CANCELLED), DWORD(ERROR_SUCCESS), DWORD(ERROR_INVALID_HANDLE)}) {
        api.sendErrors = {ERROR_INTERNET_CANNOT_CONNECT};
        api.dialogAnswers = {answer};
        api.sends.clear();
        api.closed.clear();
        auto connection = Make();
        connection->SetUILanguage(0x0409);
        ASSERT_TRUE(connection->Open({}));
        EXPECT_FALSE(connection->SendRequest());
        EXPECT_EQ(connection->GetState(), Failed);
        EXPECT_EQ(api.sends.size(), 1u);
        EXPECT_EQ(connection->GetErrorMessage(),
                  SystemIO::Error::GetMessageW(ERROR_INTERNET_CANNOT_CONNECT, L"WININET.DLL", 0x0409));
        EXPECT_FALSE(connection->GetErrorMessage().IsEmpty());
        EXPECT_EQ(api.closed.size(), 3u);
        EXPECT_EQ(connection->GetStatusCode(), -1);
    }
}

TEST_F(WinINetConnectionTest, SendingTwiceFails)
{
    auto connection = MakeSent();
    EXPECT_FALSE(connection->SendRequest());
    EXPECT_EQ(connection->GetState(), Failed);
    EXPECT_EQ(connection->GetErrorMessage(), WinINetText(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
}

TEST_F(WinINetConnectionTest, EachFailingOpenStepFailsWithThePlatformText)
{
    struct Case {
        DWORD FakePlatformAPI::*step;
        size_t handlesClosed;
    };
    const Case cases[] = {
        {&FakePlatformAPI::openError, 0},
        {&FakePlatformAPI::connectError, 1},
        {&FakePlatformAPI::openRequestError, 2},
    };
    for (const Case& c : cases) {
        api.openError = api.connectError = api.openRequestError = 0;
        api.*c.step = ERROR_INTERNET_NAME_NOT_RESOLVED;
        api.closed.clear();
        auto connection = Make();
        EXPECT_FALSE(connection->Open({}));
        EXPECT_EQ(connection->GetState(), Failed);
        EXPECT_EQ(connection->GetErrorMessage(), WinINetText(ERROR_INTERNET_NAME_NOT_RESOLVED));
        EXPECT_FALSE(connection->GetErrorMessage().IsEmpty());
        EXPECT_EQ(api.closed.size(), c.handlesClosed);
    }
}

TEST_F(WinINetConnectionTest, HeaderThatCouldInjectLinesFailsBeforeAnyPlatformCall)
{
    const HeaderList bad[] = {
        {{L"X-Bad", L"a\r\nInjected: 1"}},
        {{L"X-Bad", L"a\nb"}},
        {{L"X-Bad", std::wstring(L"a\0b", 3)}},
        {{L"Bad Name", L"v"}},
        {{L"X:Y", L"v"}},
        {{L"", L"v"}},
        {{L"Na\u00efve", L"v"}},
        {{L"Accept", L"text/html\r\nX: 1"}},
    };
    for (const HeaderList& headers : bad) {
        auto connection = Make();
        EXPECT_FALSE(connection->Open(headers));
        EXPECT_EQ(connection->GetState(), Failed);
        EXPECT_EQ(connection->GetErrorMessage(), WinINetText(ERROR_HTTP_INVALID_HEADER));
        EXPECT_FALSE(connection->GetErrorMessage().IsEmpty());
    }
    EXPECT_TRUE(api.calls.empty());
    // Values may hold any other text, tabs and quotes included.
    EXPECT_TRUE(Make()->Open({{L"X-Ok", L"a\tb \"c\" \u00e9"}, {L"x!#$%&'*+-.^_`|~9", L""}}));
}

TEST_F(WinINetConnectionTest, SecondOpenStartsAfreshWithoutLeaksOrDoubledHeaders)
{
    auto connection = Make();
    ASSERT_TRUE(connection->Open({{L"X-A", L"1"}}));
    uint64_t written = 0;
    connection->WriteRequestData("partial", 7, &written, 0, 7);
    ASSERT_TRUE(connection->Open({{L"X-B", L"2"}}));
    EXPECT_EQ(api.closed, (std::vector<HINTERNET>{NyxTest::kRequest, NyxTest::kConnect, NyxTest::kSession}));
    ASSERT_TRUE(connection->SendRequest());
    EXPECT_EQ(api.sends[0].headers, L"X-B: 2\r\n");
    EXPECT_EQ(api.sends[0].body, "");
}

TEST_F(WinINetConnectionTest, StatusTextAsksAgainWhenLongerThanAHundredCharacters)
{
    auto connection = MakeSent();
    EXPECT_EQ(connection->GetStatusText(), L"OK");
    EXPECT_EQ(api.queryBufferBytes.back(), 100 * sizeof(wchar_t));

    api.statusText = std::wstring(150, L'r');
    api.queryBufferBytes.clear();
    EXPECT_EQ(connection->GetStatusText(), api.statusText);
    EXPECT_EQ(api.queryBufferBytes, (std::vector<DWORD>{100 * sizeof(wchar_t), 151 * sizeof(wchar_t)}));
}

TEST_F(WinINetConnectionTest, RawHeadHeadersBecomePairsInOrder)
{
    api.rawHeaders = L"HTTP/1.1 200 OK\r\n"
                     L"Content-Type: text/plain\r\n"
                     L"X-Empty:\r\n"
                     L"X-Space: \r\n"
                     L"Set-Cookie:  a=1 \r\n"
                     L"Set-Cookie: b=2\r\n"
                     L"X-Bare-Lf: yes\n"
                     L"No colon here\r\n"
                     L"X-Cr:\r\r\n"
                     L"Location: http://h.test:81/x\r\n"
                     L"X-Folded: a\r\n"
                     L"  b \r\n"
                     L"\tc\r\n"
                     L"Content-Length:\r\n"
                     L" 5\r\n"
                     L"X-Empty-Fold:\r\n"
                     L" \r\n"
                     L"\r\n";
    auto connection = MakeSent();
    const HeaderList expected{{L"Content-Type", L"text/plain"},
                              {L"X-Space", L""},
                              {L"Set-Cookie", L"a=1"},
                              {L"Set-Cookie", L"b=2"},
                              {L"X-Bare-Lf", L"yes"},
                              {L"X-Cr", L""},
                              {L"Location", L"http://h.test:81/x"},
                              {L"X-Folded", L"a b c"},
                              {L"Content-Length", L"5"}};
    EXPECT_EQ(connection->GetResponseHeaders(), expected);
    // A usual head comes in one query.
    EXPECT_EQ(api.queryBufferBytes, (std::vector<DWORD>{2048 * sizeof(wchar_t)}));
}

TEST_F(WinINetConnectionTest, RawHeadLongerThanTheFirstBufferIsQueriedAgainWhole)
{
    const std::wstring value(3000, L'v');
    api.rawHeaders = L"HTTP/1.1 200 OK\r\nX-Long: " + value + L"\r\nX-Last: 1\r\n\r\n";
    auto connection = MakeSent();
    const HeaderList expected{{L"X-Long", value.c_str()}, {L"X-Last", L"1"}};
    EXPECT_EQ(connection->GetResponseHeaders(), expected);
    EXPECT_EQ(api.queryBufferBytes.size(), 2u);
}

TEST_F(WinINetConnectionTest, QueriesGiveEmptyValuesWithoutChangingTheState)
{
    auto unsent = Make();
    ASSERT_TRUE(unsent->Open({}));
    EXPECT_EQ(unsent->GetStatusCode(), -1);
    EXPECT_TRUE(unsent->GetStatusText().IsEmpty());
    EXPECT_TRUE(unsent->GetResponseHeaders().empty());
    EXPECT_EQ(api.calls.size(), 3u); // no query reached the platform

    auto connection = MakeSent();
    connection->Close(); // the handle is gone: every query fails on the platform
    EXPECT_EQ(connection->GetStatusCode(), -1);
    EXPECT_TRUE(connection->GetStatusText().IsEmpty());
    EXPECT_TRUE(connection->GetResponseHeaders().empty());
    EXPECT_EQ(connection->GetState(), Sent);
}

TEST_F(WinINetConnectionTest, ExtendedErrorStoresTheServersTextTrimmed)
{
    api.lastResponseInfo = L"  550 No such file or directory.\r\n";
    auto connection = MakeSent();
    SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
    connection->HandleLastError();
    EXPECT_EQ(connection->GetState(), Failed);
    EXPECT_EQ(connection->GetErrorMessage(), L"550 No such file or directory.");
    EXPECT_EQ(api.responseInfoLengths, (std::vector<DWORD>{1024}));
    EXPECT_EQ(api.closed.size(), 3u);

    api.lastResponseInfo = std::wstring(2000, L'x');
    auto second = MakeSent();
    SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
    second->HandleLastError();
    EXPECT_EQ(second->GetErrorMessage(), api.lastResponseInfo);
    EXPECT_EQ(api.responseInfoLengths.back(), 2001u);
}

TEST_F(WinINetConnectionTest, OtherErrorsStoreWinINetsTextAndClose)
{
    auto connection = MakeSent();
    SetLastError(ERROR_INTERNET_TIMEOUT);
    connection->HandleLastError();
    EXPECT_EQ(connection->GetState(), Failed);
    EXPECT_EQ(connection->GetErrorMessage(), WinINetText(ERROR_INTERNET_TIMEOUT));
    EXPECT_FALSE(connection->GetErrorMessage().IsEmpty());
    EXPECT_EQ(api.calls, (std::vector<std::string>(3, "InternetCloseHandle")));
}

TEST_F(WinINetConnectionTest, CodeWinINetHasNoTextForGetsTheSystemsText)
{
    struct Case {
        DWORD code;
        const wchar_t* table; // the module whose text it gets
    };
    const Case cases[] = {
        {ERROR_INVALID_PARAMETER, nullptr},
        {ERROR_INVALID_HANDLE, nullptr},
        {ERROR_NOT_ENOUGH_MEMORY, nullptr},
        {ERROR_INTERNET_CANNOT_CONNECT, L"WININET.DLL"},
    };
    for (const Case& c : cases) {
        for (uint16_t language : {uint16_t(0x0400), uint16_t(0x0409)}) {
            api.connectError = c.code;
            auto connection = Make();
            connection->SetUILanguage(language);
            EXPECT_FALSE(connection->Open({}));
            EXPECT_EQ(connection->GetErrorMessage(), SystemIO::Error::GetMessageW(c.code, c.table, language))
                << c.code;
            EXPECT_FALSE(connection->GetErrorMessage().IsEmpty()) << c.code;
        }
    }
}

TEST_F(WinINetConnectionTest, ReadRules)
{
    auto unopened = Make();
    char buffer[8];
    uint64_t read = 99;
    EXPECT_FALSE(unopened->ReadResponseData(buffer, sizeof buffer, &read, 0, 0));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(unopened->GetState(), NotSent);
    EXPECT_EQ(GetLastError(),
              static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED)); // for the stream's text

    api.body = "0123456789";
    auto connection = MakeSent();
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    bool accept = true;
    connection->SetResponseProgressCallback([&](uint64_t done, uint64_t total) {
        progress.emplace_back(done, total);
        return accept;
    });
    EXPECT_TRUE(connection->ReadResponseData(buffer, 0, &read, 0, 10));
    EXPECT_TRUE(connection->ReadResponseData(buffer, sizeof buffer, &read, 0, 10));
    EXPECT_EQ(read, 8u);
    accept = false;
    EXPECT_TRUE(connection->ReadResponseData(buffer, sizeof buffer, &read, 8, 10));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 10}, {8, 10}}));
    EXPECT_EQ(api.readSizes, (std::vector<DWORD>{8}));

    accept = true;
    api.failReadAt = 9;
    EXPECT_FALSE(connection->ReadResponseData(buffer, sizeof buffer, nullptr, 8, 10));
    EXPECT_EQ(connection->GetState(), Failed);
    EXPECT_EQ(connection->GetErrorMessage(), WinINetText(ERROR_INTERNET_CONNECTION_RESET));
    EXPECT_FALSE(connection->ReadResponseData(buffer, sizeof buffer, &read, 8, 10)); // closed now
}

TEST_F(WinINetConnectionTest, WriteRules)
{
    uint64_t written = 99;
    auto unopened = Make();
    EXPECT_FALSE(unopened->WriteRequestData("x", 1, &written, 0, 1));
    EXPECT_EQ(written, 0u);

    auto connection = Make();
    ASSERT_TRUE(connection->Open({}));
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    connection->SetRequestProgressCallback([&](uint64_t done, uint64_t total) {
        progress.emplace_back(done, total);
        return done == 0;
    });
    EXPECT_TRUE(connection->WriteRequestData("x", 0, &written, 0, 3));
    EXPECT_TRUE(connection->WriteRequestData("ab", 2, &written, 0, 3));
    EXPECT_EQ(written, 2u);
    EXPECT_TRUE(connection->WriteRequestData("c", 1, &written, 2, 3)); // declined
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}, {2, 3}}));
    ASSERT_TRUE(connection->SendRequest());
    EXPECT_EQ(api.sends[0].body, "ab");
}

TEST_F(WinINetConnectionTest, BodyBeyondThirtyTwoBitLengthIsRefusedBeforeItIsCollected)
{
    auto connection = Make();
    ASSERT_TRUE(connection->Open({}));
    const char byte = 0;
    uint64_t written = 1;
    // The data pointer is never read: the length alone is refused.
    EXPECT_FALSE(connection->WriteRequestData(&byte, uint64_t{1} << 32, &written, 0, uint64_t{1} << 32));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(connection->GetState(), Failed);
    EXPECT_EQ(connection->GetErrorMessage(), WinINetText(ERROR_INTERNET_INVALID_OPERATION));
    EXPECT_FALSE(connection->GetErrorMessage().IsEmpty());
}

TEST_F(WinINetConnectionTest, ProxyDetection)
{
    EXPECT_FALSE(IsProxyDetected());
    api.proxyList = L"http://proxy.test:3128";
    EXPECT_TRUE(IsProxyDetected());
    api.failQueryOption = true;
    EXPECT_FALSE(IsProxyDetected());
}

TEST_F(WinINetConnectionTest, FailedBodyReadKeepsThePlatformsTextThroughTheResponseStream)
{
    api.rawHeaders = L"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    api.body = "0123456789";
    api.failReadAt = 5;
    Response response(MakeSent());
    EXPECT_TRUE(response.GetResponseData().empty());
    EXPECT_TRUE(response.IsFailed());
    // The connection records the failure, and the stream asks it to record it again: the text stays.
    EXPECT_EQ(response.GetErrorMessage(), WinINetText(ERROR_INTERNET_CONNECTION_RESET));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CONNECTION_RESET));
}

TEST_F(WinINetConnectionTest, ResponseGivesTheCodeRecordedWithTheText)
{
    struct Case {
        const char* what;
        void (*script)(FakePlatformAPI&);
        DWORD code;
    };
    const Case cases[] = {
        {"success", [](FakePlatformAPI&) {}, ERROR_SUCCESS},
        {"error status", [](FakePlatformAPI& a) { a.statusCode = 404; }, ERROR_SUCCESS},
        {"open", [](FakePlatformAPI& a) { a.openError = ERROR_NOT_ENOUGH_MEMORY; }, ERROR_NOT_ENOUGH_MEMORY},
        {"connect", [](FakePlatformAPI& a) { a.connectError = ERROR_INTERNET_NAME_NOT_RESOLVED; },
         ERROR_INTERNET_NAME_NOT_RESOLVED},
        {"send", [](FakePlatformAPI& a) { a.sendErrors = {ERROR_INTERNET_CANNOT_CONNECT}; },
         ERROR_INTERNET_CANNOT_CONNECT},
        {"extended", [](FakePlatformAPI& a) { a.sendErrors = {ERROR_INTERNET_EXTENDED_ERROR}; },
         ERROR_INTERNET_EXTENDED_ERROR},
        {"body read",
         [](FakePlatformAPI& a) {
             a.failReadAt = 1;
             a.readError = ERROR_INTERNET_CONNECTION_ABORTED;
         },
         ERROR_INTERNET_CONNECTION_ABORTED},
    };
    for (const Case& c : cases) {
        FakePlatformAPI fresh;
        c.script(fresh);
        NyxTest::ScopedPlatformAPI scripted(&fresh);
        Request request(L"http://example.test/", nullptr);
        Response response = request.GetResponse();
        response.GetResponseData();
        EXPECT_EQ(response.IsFailed(), c.code != ERROR_SUCCESS) << c.what;
        EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(c.code)) << c.what;
        // Whatever the thread's last error is now, the response keeps its own code.
        SetLastError(ERROR_ACCESS_DENIED);
        EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(c.code)) << c.what;
    }
    EXPECT_EQ(Response().GetErrorCode(), 0u);
}
