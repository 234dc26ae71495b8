// After a failed start-up every entry point that needs the platform refuses cleanly: requests fail
// with the start-up error and its text before any platform call, a WebSocket client reports that
// error, sessions are not begun, and nothing on disk is touched.
#include "../http/FakePlatformAPI.h"

#include "AssertsStatisticServer.h"
#include "ClientEvents.h"
#include "FtpSession.h"
#include "HttpHelpers.h"
#include "HttpRequest.h"
#include "JsonRequests.h"
#include "LibraryStartup.h"
#include "NUSession.h"
#include "TestServer.h"
#include "WebService.h"
#include "WebSocketClient.h"

#include <NyxPath.h>

#include <gtest/gtest.h>

#include <wininet.h>

using namespace NyxWeb;

namespace {

// Asks the system for the text with the same 0x0400 the requests are given, so the comparison
// holds whatever wording the machine uses.
NyxStringT<wchar_t> StartupErrorText()
{
    return SystemIO::Error::GetMessageW(ERROR_DLL_INIT_FAILED, nullptr, 0x0400);
}

// The start-up flag outlives each test, so the destructor sets it back to true for the tests that
// follow. Members are built before the constructor body and destroyed after the destructor body,
// so the fake platform is in place the whole time the flag is false.
class FailedStartupTest : public ::testing::Test {
  protected:
    FailedStartupTest() { SetLibraryInitializedForTests(false); }
    ~FailedStartupTest() override { SetLibraryInitializedForTests(true); }

    NyxTest::FakePlatformAPI api;
    // Declared after api, which it points to, so it is destroyed first.
    NyxTest::ScopedPlatformAPI installed{&api};
};

} // namespace

TEST_F(FailedStartupTest, EveryHttpCallFailsWithTheStartupErrorBeforeAnyPlatformCall)
{
    ASSERT_FALSE(IsLibraryInitialized());
    // If the system had no text, the message comparisons below would accept an empty message.
    ASSERT_FALSE(StartupErrorText().IsEmpty());
    const NyxStringT<wchar_t> url = L"http://127.0.0.1:1/";
    // The call's name goes into each failure message, as all the requests share these checks.
    const auto expectRefused = [](const Http::Response& response, const char* call) {
        EXPECT_TRUE(response.IsFailed()) << call;
        EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(ERROR_DLL_INIT_FAILED)) << call;
        EXPECT_EQ(response.GetErrorMessage(), StartupErrorText()) << call;
    };
    expectRefused(Http::Get(url, 0x0400, {}), "Get");
    expectRefused(Http::Head(url, 0x0400, {}), "Head");
    expectRefused(Http::Post(url, L"text", nullptr, 0x0400, {}), "Post");
    Http::Request request(url, L"PUT");
    request.SetRequestBody("body", 4);
    expectRefused(request.GetResponse(), "Request");
    // Resolve has no error to return, so it hands back the URL it was given.
    EXPECT_EQ(Http::Resolve(url, nullptr), url);

    Json::Variant answer;
    NyxStringT<wchar_t> error;
    EXPECT_FALSE(Http::SendJsonRequest(url, answer, nullptr, &error, 0x0400, {}, {}));
    EXPECT_EQ(error, StartupErrorText());

    // With a proxy on offer, a false answer shows that the fake platform was not consulted.
    api.proxyList = L"http://proxy.test:3128";
    EXPECT_FALSE(Http::IsProxyDetected());
    // Checked last, so it covers every call in this test.
    EXPECT_TRUE(api.calls.empty());
}

TEST_F(FailedStartupTest, SessionsAreNotBegunAndNothingOnDiskIsTouched)
{
    EXPECT_EQ(NU_BeginSession(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(FTP_BeginSession(nullptr, nullptr, nullptr, L"127.0.0.1", 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(FTP_BeginSessionDelayUI(nullptr, nullptr, L"127.0.0.1", 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(FTP_FtpFolderExist(L"127.0.0.1", nullptr, nullptr, 1, L"/"), 0);

    DWORD before = 0, after = 0, length = sizeof before;
    ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &before, &length));
    // Asking for 100 more than the current limit makes sure that a call that did take effect would
    // change the value read below.
    WebService::IncreaseConnectionLimits(before + 100);
    // The query uses the length for input and output, so it is set again before the second call.
    length = sizeof after;
    ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &after, &length));
    EXPECT_EQ(after, before);

    // The statistics stay for a run that can send them, an archive of an earlier run included.
    NyxTest::TempDir folder;
    NyxTest::WriteFileBytes(folder.File("asserts.txt"), "a");
    NyxTest::WriteFileBytes(folder.File("earlier.zip"), "z");
    AssertsStatisticServer::SendAssertsStatistic(L"http://127.0.0.1:1/",
                                                 NyxStringT<wchar_t>(folder.Path().c_str()));
    // Unchanged contents show that the file was neither sent and removed nor moved into an
    // archive.
    EXPECT_EQ(NyxTest::ReadFileBytes(folder.File("asserts.txt")), "a");
    EXPECT_EQ(NyxTest::ReadFileBytes(folder.File("earlier.zip")), "z");
}

TEST_F(FailedStartupTest, WebSocketClientReportsTheStartupError)
{
    NyxTest::ClientEvents events;
    WebSocket::Client client;
    // Attached before Run, so that an error raised right at the start is not missed.
    events.Attach(client);
    client.SetHost(L"127.0.0.1");
    client.SetPort(1);
    client.SetReconnectionTimeout(50);
    client.Run();
    ASSERT_TRUE(events.WaitFor("error"));
    client.Close();
    // The error has to be the first event, with no other reported before it.
    EXPECT_EQ(events.Texts().front(), "error " + NyxTest::Utf8(StartupErrorText()));
}
