// NU sessions against real servers: notifications, connection reuse, authentication, redirects, the
// background interface and the record's life.
#include "NUBackgroundInterface.h"
#include "NUFixture.h"
#include "NURegistry.h"
#include "TransferNotifications.h"

#include <NyxResources.h>

#include <algorithm>

using namespace NyxTest;
using NyxWeb::NU::RegisteredRecordCountForTests;

namespace {

// Every test ends with the registry as it found it.
class NUSessionFlow : public NUServerTest {
  protected:
    void SetUp() override
    {
        NUServerTest::SetUp();
        registered = RegisteredRecordCountForTests();
    }
    void TearDown() override
    {
        EXPECT_EQ(RegisteredRecordCountForTests(), registered);
        Framework::Resources::ResetStrings();
    }

    size_t registered = 0;
};

TEST_F(NUSessionFlow, NginxAnswersAnUnchangedFileWith304)
{
    Nginx nginx;
    const std::string served = nginx.Root() + "/x.dat";
    WriteFileBytes(served, "served content");
    const struct {
        int64_t servedTime;
        int status;
        const char* local;
    } cases[] = {{FileTime, 304, "old"}, {FileTime + 100, 200, "served content"}};
    for (const auto& c : cases) {
        SetModificationTime(served, c.servedTime);
        LocalFile("old");
        ExSession nu;
        EXPECT_EQ(nu.Get(nginx.Url("x.dat"), file), c.status);
        EXPECT_EQ(ReadFileBytes(file), c.local);
        EXPECT_FALSE(FileExists(bak));
    }
}

TEST_F(NUSessionFlow, ProgressPerChunkEndsWith100)
{
    ConfirmationAnswer yes(IDYES);
    const struct {
        const char* path;
        size_t size;
        bool lengthKnown;
    } cases[] = {{"/data/20000", 20000, true}, {"/chunked/20000", 20000, false}};
    for (const auto& c : cases) {
        LocalFile("old");
        ExSession nu;
        nu.ui.useWindow = true;
        nu.ui.onInit = [](CNUGet& record) { record.m_pszQuestion = L"Update?"; };
        EXPECT_EQ(nu.Get(Url(c.path), file), 200) << c.path;
        EXPECT_EQ(ReadFileBytes(file), PatternBody(c.size)) << c.path;

        std::vector<LPARAM> expected;
        if (c.lengthKnown)
            for (size_t total = 4069; total < c.size + 4069; total += 4069)
                expected.push_back(static_cast<LPARAM>(std::min(total, c.size) * 100 / c.size));
        expected.push_back(100);
        EXPECT_EQ(NotificationWindow::Progress(nu.ui.notifications), expected) << c.path;
    }
}

TEST_F(NUSessionFlow, NoProgressWithoutAQuestion)
{
    ExSession nu;
    nu.ui.useWindow = true;
    EXPECT_EQ(nu.Get(Url("/data/20000"), file), 200);
    EXPECT_TRUE(NotificationWindow::Progress(nu.ui.notifications).empty());
}

TEST_F(NUSessionFlow, StringModeStopsAtTheAnnouncedLengthWith100)
{
    ExSession nu;
    nu.ui.useWindow = true;
    NyxStringT<wchar_t> text;
    nu.ui.onInit = [&text](CNUGet& record) {
        record.m_bReadToString = TRUE;
        record.m_pTargetString = &text;
    };
    EXPECT_EQ(nu.Get(Url("/data/8138"), file), 200);
    EXPECT_EQ(text.Std(), Wide(PatternBody(8138)));
    EXPECT_EQ(NotificationWindow::Progress(nu.ui.notifications), std::vector<LPARAM>{100});
}

TEST_F(NUSessionFlow, StatusTextsArePostedOnlyForPlainSessions)
{
    Framework::Resources::SetString(
        NyxWeb::TransferNotifications::StatusTextKey(INTERNET_STATUS_SENDING_REQUEST), L"sending");
    Framework::Resources::SetString(
        NyxWeb::TransferNotifications::StatusTextKey(INTERNET_STATUS_RECEIVING_RESPONSE), L"receiving");

    // A plain session has no interface: the host gives the record its window before the download.
    NotificationWindow window;
    CNUSession* plain = NU_BeginSession(nullptr, nullptr, nullptr);
    plain->m_pRecord->m_pNotifyWnd = window.Window();
    plain->m_pRecord->m_nNotifyMessage = NotificationWindow::Message;
    EXPECT_EQ(NU_GetURLEx(plain, Wide(Url("/data/100")).c_str(), Wide(file).c_str()), 200);
    const std::vector<std::wstring> texts = NotificationWindow::Texts(window.Take());
    const auto sending = std::find(texts.begin(), texts.end(), L"sending");
    ASSERT_NE(sending, texts.end());
    EXPECT_NE(std::find(sending, texts.end(), L"receiving"), texts.end()) << "in WinINet's order";
    NU_EndSession(plain);

    ExSession nu;
    nu.ui.useWindow = true;
    EXPECT_EQ(nu.Get(Url("/data/100"), file), 200);
    EXPECT_TRUE(NotificationWindow::Texts(nu.ui.notifications).empty());
    EXPECT_FALSE(nu.session->m_pRecord->m_strStatusText.IsEmpty()) << "the text is still kept";
}

TEST_F(NUSessionFlow, RedirectURLIsKeptUntilTheNextRedirect)
{
    ExSession nu;
    EXPECT_EQ(nu.Get(Url("/redirect/data/30"), file), 200);
    EXPECT_EQ(ReadFileBytes(file), PatternBody(30));
    EXPECT_EQ(std::wstring(NU_GetRedirectURL(nu.session)), Wide(Url("/data/30")));
    EXPECT_EQ(nu.ui.dones.load(), 1);
    EXPECT_EQ(nu.Get(Url("/data/40"), file), 200);
    EXPECT_EQ(std::wstring(NU_GetRedirectURL(nu.session)), Wide(Url("/data/30")));
}

TEST_F(NUSessionFlow, SameServerReusesTheConnectionOtherPortsReplaceIt)
{
    // Servers of this test alone, so that no connection of an earlier test is counted.
    TestServer first("nu_server.py", {"--log"});
    TestServer other("nu_server.py", {"--log"});
    ExSession nu;
    EXPECT_EQ(nu.Get(Url("/data/10", first), file), 200);
    const HINTERNET connection = nu.session->m_pRecord->m_hConnection;
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(nu.Get(Url("/data/20", first), file), 200);
    EXPECT_EQ(nu.session->m_pRecord->m_hConnection, connection);
    const auto log = TakeLog(first);
    EXPECT_EQ(CountLines(log, "CONNECTION"), 1);
    EXPECT_EQ(CountLines(log, "REQUEST"), 2);

    EXPECT_EQ(nu.Get(Url("/data/30", other), file), 200);
    EXPECT_EQ(CountLines(TakeLog(other), "CONNECTION"), 1);
    EXPECT_EQ(nu.session->m_pRecord->m_strConnectionKey.Std(),
              L"127.0.0.1#" + std::to_wstring(other.Port()) + L"##");
    // Other credentials on the same server make a connection of their own too.
    const HINTERNET byPort = nu.session->m_pRecord->m_hConnection;
    EXPECT_EQ(nu.Get("http://user:secret@127.0.0.1:" + std::to_string(other.Port()) + "/data/40", file), 200);
    EXPECT_EQ(nu.session->m_pRecord->m_strConnectionKey.Std(),
              L"127.0.0.1#" + std::to_wstring(other.Port()) + L"#user#secret");
#ifndef _WIN32
    // (Wine hands out the value of a closed handle again at once, so there the values can be equal.)
    EXPECT_NE(nu.session->m_pRecord->m_hConnection, byPort);
#else
    (void)byPort;
#endif
}

// The host's stand-in for the credentials dialog: it stores the user's entries on the connection and
// asks for the request again.
CNUGet* authRecord = nullptr;
int authDialogs = 0;
DWORD CALLBACK EnterCredentials(HWND, HINTERNET, DWORD, DWORD, LPVOID*)
{
    ++authDialogs;
    wchar_t user[] = L"user", password[] = L"secret";
    InternetSetOptionW(authRecord->m_hConnection, INTERNET_OPTION_USERNAME, user, 4);
    InternetSetOptionW(authRecord->m_hConnection, INTERNET_OPTION_PASSWORD, password, 6);
    return ERROR_INTERNET_FORCE_RETRY;
}

TEST_F(NUSessionFlow, AuthenticationRetryRepeatsTheRequest)
{
    ExSession nu;
    nu.ui.onInit = [](CNUGet& record) { authRecord = &record; };
    authDialogs = 0;
    const auto previous = WinPortSetInternetErrorDlgHandler(&EnterCredentials);
    EXPECT_EQ(nu.Get(Url("/auth/500"), file), 200);
    WinPortSetInternetErrorDlgHandler(previous);
    EXPECT_EQ(authDialogs, 1);
    EXPECT_EQ(ReadFileBytes(file), PatternBody(500));
    // The engine may probe without credentials first; what counts is that they were sent.
    const auto log = TakeLog(*server);
    EXPECT_GE(CountLines(log, "REQUEST /auth/500 ims=- auth=-"), 1);
    EXPECT_EQ(CountLines(log, "REQUEST /auth/500 ims=- auth=Basic"), 1);
}

// The server's refusal is the status; its page is no update and is not stored.
TEST_F(NUSessionFlow, AuthenticationRefusedKeepsTheAnswer)
{
    ExSession nu;
    EXPECT_EQ(nu.Get(Url("/auth/500"), file), 401);
    EXPECT_FALSE(FileExists(file));
}

TEST_F(NUSessionFlow, BackgroundInterfaceBlocksOnlyTheFirstLoop)
{
    NyxWeb::CNUBackgroundInterface ui;
    NU_SESSIONINFO info{&ui, nullptr, nullptr, 0, 0};
    CNUSession* session = NU_BeginSessionEx(&info);
    ASSERT_NE(session->m_pRecord, nullptr);
    EXPECT_EQ(NU_GetURLEx(session, Wide(Url("/slow/200000")).c_str(), Wide(file).c_str()), 200);
    EXPECT_EQ(ReadFileBytes(file), PatternBody(200000));
    // The event stays set; the call still returns only once the worker has stored everything.
    const std::string second = dir.File("second.dat");
    EXPECT_EQ(NU_GetURLEx(session, Wide(Url("/slow/300000")).c_str(), Wide(second).c_str()), 200);
    EXPECT_EQ(ReadFileBytes(second), PatternBody(300000));
    NU_EndSessionEx(session);
}

TEST_F(NUSessionFlow, BackgroundInterfaceHearsEveryStatus)
{
    // A 301 that cannot be followed (no Location) ends like any other answer: the modal loop returns.
    for (const auto& [path, status] : {std::pair{"/status/301", 301}, std::pair{"/status/404", 404}}) {
        NyxWeb::CNUBackgroundInterface ui;
        NU_SESSIONINFO info{&ui, nullptr, nullptr, 0, 0};
        CNUSession* session = NU_BeginSessionEx(&info);
        EXPECT_EQ(NU_GetURLEx(session, Wide(Url(path)).c_str(), Wide(file).c_str()), status);
        NU_EndSessionEx(session);
    }
}

TEST_F(NUSessionFlow, SessionEndedWhileTheWorkerHoldsTheRecord)
{
    ExSession nu;
    CNUSession* session = nu.session;
    bool ended = false;
    nu.ui.duringLoop = [&](CNUGet& record) {
        if (ended)
            return;
        ended = true;
        NU_EndSessionEx(session);
        EXPECT_TRUE(NyxWeb::NU::IsRegisteredRecord(&record)) << "the worker still holds it";
    };
    EXPECT_EQ(nu.Get(Url("/slow/100000"), file), 200);
    nu.session = nullptr;
    EXPECT_EQ(nu.ui.closes, 1);
    EXPECT_EQ(ReadFileBytes(file), PatternBody(100000));
}

TEST_F(NUSessionFlow, TwoSessionsAtOnce)
{
    std::string other = dir.File("other.dat");
    int statusA = 0, statusB = 0;
    std::thread a([&] {
        ExSession nu;
        statusA = nu.Get(Url("/slow/100000"), file);
    });
    std::thread b([&] {
        ExSession nu;
        statusB = nu.Get(Url("/data/50000"), other);
    });
    a.join();
    b.join();
    EXPECT_EQ(statusA, 200);
    EXPECT_EQ(statusB, 200);
    EXPECT_EQ(ReadFileBytes(file), PatternBody(100000));
    EXPECT_EQ(ReadFileBytes(other), PatternBody(50000));
}

} // namespace
