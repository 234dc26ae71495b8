// The library's FTP entry points against real servers: transfers on their workers with the log,
// the notifications on a message-only window, cancellation, the end of a session during a
// transfer, folder uploads and the folder check.
#include "FtpRegistry.h"
#include "FtpServers.h"
#include "FtpSession.h"
#include "NUNotify.h"

#include <afxwin.h>

#include <NyxComponent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <sys/resource.h>

using NyxTest::FtpServer;

namespace {

using namespace std::chrono_literals;

constexpr UINT NotifyMessage = WM_APP + 7;

std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}
std::string Narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

// What one transfer posted, in order, read on the window's thread.
struct Notifications {
    std::vector<long long> progress;
    std::vector<std::wstring> texts;
    int done = 0;
};

// A message-only window on the test's thread that collects the notifications.
class NotifyWindow {
  public:
    NotifyWindow() { window.CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr); }
    CWnd* Window() { return &window; }

    // Reads notifications until a transfer's done arrives (false when none came in time). `onProgress`
    // runs for each progress notification.
    bool WaitForDone(Notifications& seen, const std::function<void()>& onProgress = {})
    {
        return Read(seen, onProgress, 30s);
    }
    // Takes what is still queued (the texts of a closing session), so that no text is left behind.
    void Drain()
    {
        Notifications rest;
        while (Read(rest, {}, 0s)) {
        }
    }

  private:
    bool Read(Notifications& seen, const std::function<void()>& onProgress, std::chrono::seconds wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (wait == 0s || std::chrono::steady_clock::now() < deadline) {
            MSG message;
            if (!PeekMessageW(&message, window.m_hWnd, 0, 0, PM_REMOVE)) {
                if (wait == 0s)
                    return false;
                std::this_thread::sleep_for(1ms);
                continue;
            }
            if (message.message != NotifyMessage)
                continue;
            if (message.wParam == NU_NOTIFY_TEXT) {
                std::unique_ptr<NyxStringT<wchar_t>> text(
                    reinterpret_cast<NyxStringT<wchar_t>*>(message.lParam));
                seen.texts.emplace_back(text->GetString());
            } else if (message.wParam == NU_NOTIFY_PROGRESS) {
                seen.progress.push_back(message.lParam);
                if (onProgress)
                    onProgress();
            } else if (message.wParam == NU_NOTIFY_DONE) {
                ++seen.done;
                return true;
            }
        }
        return false;
    }

  private:
    CWnd window;
};

class FtpSessions : public testing::Test {
  protected:
    void StartServer(std::unique_ptr<FtpServer> s)
    {
        server = std::move(s);
        session =
            FTP_BeginSession(nullptr, nullptr, nullptr, L"127.0.0.1", static_cast<unsigned>(server->Port()),
                             Wide(server->User()).c_str(), Wide(server->Password()).c_str());
        ASSERT_NE(session, nullptr);
        FTP_SetNotifyWindow(session, window.Window(), NotifyMessage);
        FTP_SetLogString(session, &log);
    }
    void TearDown() override
    {
        FTP_EndSession(session);
        window.Drain();
        NyxComponent::MessageMgr::SetErrorHandler(nullptr);
    }
    // Runs one transfer to its end; its final status.
    int Run(bool upload, const std::wstring& remote, const std::string& local, Notifications& seen,
            const std::function<void()>& onProgress = {})
    {
        (upload ? FTP_FtpFile : FTP_FtpGetFile)(session, remote.c_str(), Wide(local).c_str());
        EXPECT_TRUE(window.WaitForDone(seen, onProgress));
        return session->m_pRecord->m_nStatus;
    }
    std::string Local(const std::string& name) const { return localDir.File(name); }

    std::unique_ptr<FtpServer> server;
    NyxTest::TempDir localDir;
    NotifyWindow window;
    NyxStringT<wchar_t> log;
    CNUFtpSession* session = nullptr;
};

void ExpectProgressToEndAt100(const Notifications& seen, bool sizeKnown)
{
    ASSERT_FALSE(seen.progress.empty());
    EXPECT_EQ(seen.progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.progress.begin(), seen.progress.end()));
    if (sizeKnown)
        EXPECT_GT(seen.progress.size(), 2u);
    else
        EXPECT_EQ(seen.progress.size(), 1u);
    EXPECT_EQ(seen.done, 1);
}

class FtpSessionsOnServers : public FtpSessions, public testing::WithParamInterface<const char*> {};

TEST_P(FtpSessionsOnServers, UploadCreatesFoldersThenDownloadComesBackWhole)
{
    StartServer(std::string(GetParam()) == "vsftpd" ? FtpServer::Vsftpd() : FtpServer::Pyftpdlib());
    const std::string bytes = NyxTest::RandomBytes((3 << 20) + 17);
    NyxTest::WriteFileBytes(Local("up.bin"), bytes);
    Notifications up;
    // The remote path under the login directory becomes a name relative to it.
    ASSERT_EQ(Run(true, Wide(server->Remote("site/sub/a.bin")), Local("up.bin"), up), 200);
    EXPECT_TRUE(NyxTest::ReadFileBytes(server->Local("site/sub/a.bin")) == bytes);
    ExpectProgressToEndAt100(up, true);

    Notifications down;
    ASSERT_EQ(Run(false, Wide(server->Remote("site/sub/a.bin")), Local("down.bin"), down), 200);
    EXPECT_TRUE(NyxTest::ReadFileBytes(Local("down.bin")) == bytes);
    // The size query logs in as the session does, so the progress runs up to 100.
    ExpectProgressToEndAt100(down, true);

    NyxTest::WriteFileBytes(Local("empty"), "");
    Notifications empty;
    ASSERT_EQ(Run(true, L"empty.bin", Local("empty"), empty), 200);
    EXPECT_EQ(empty.progress, std::vector<long long>{100});
    EXPECT_TRUE(std::filesystem::exists(server->Local("empty.bin")));
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpSessionsOnServers, testing::Values("pyftpdlib", "vsftpd"));

TEST_F(FtpSessions, AbsolutePathOutsideTheLoginDirectoryStaysAbsolute)
{
    StartServer(FtpServer::Vsftpd()); // its login directory is a real path, as /home/u would be
    NyxTest::TempDir elsewhere;
    NyxTest::WriteFileBytes(Local("a.htm"), "<p>");
    Notifications seen;
    ASSERT_EQ(Run(true, Wide(elsewhere.Path() + "/other/a.htm"), Local("a.htm"), seen), 200);
    EXPECT_EQ(NyxTest::ReadFileBytes(elsewhere.File("other/a.htm")), "<p>");
}

TEST_F(FtpSessions, LogLinesAndStatusTextsWithoutThePassword)
{
    StartServer(FtpServer::Pyftpdlib());
    NyxTest::WriteFileBytes(Local("a.htm"), "a");
    Notifications up, down;
    ASSERT_EQ(Run(true, L"/a.htm", Local("a.htm"), up), 200);
    ASSERT_EQ(Run(false, L"/a.htm", Local("b.htm"), down), 200);

    const std::wstring text = log.GetString();
    const std::wstring first = L"=== Ftp " + Wide(Local("a.htm")) + L" to /a.htm\r\n\r\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
    const std::wstring second = L"=== Ftp /a.htm to " + Wide(Local("b.htm")) + L"\r\n\r\n";
    EXPECT_NE(text.find(second), std::wstring::npos);
    // The resolved address arrives as 8-bit text and is shown as it is.
    EXPECT_NE(text.find(L"Host name resolved: 127.0.0.1\r\n"), std::wstring::npos);
    EXPECT_EQ(text.find(Wide(server->Password())), std::wstring::npos);
    // Every status text posted is a line of the log, in the same order.
    ASSERT_FALSE(up.texts.empty());
    size_t at = 0;
    for (const std::wstring& posted : up.texts) {
        at = text.find(posted + L"\r\n", at);
        ASSERT_NE(at, std::wstring::npos) << Narrow(posted);
    }
}

TEST_F(FtpSessions, Failures)
{
    StartServer(FtpServer::Pyftpdlib());
    std::vector<std::wstring> errors;
    NyxComponent::MessageMgr::SetErrorHandler(
        [&](const NyxStringT<wchar_t>& e) { errors.emplace_back(e.GetString()); });
    NyxTest::WriteFileBytes(Local("a.htm"), "a");
    Notifications seen;
    EXPECT_EQ(Run(false, L"/missing.htm", Local("got.htm"), seen), 401);
    EXPECT_EQ(Run(true, L"/x.htm", Local("no-such-local-file"), seen), 0);
    EXPECT_EQ(Run(true, L"", Local("a.htm"), seen), 0);
    EXPECT_EQ(seen.done, 3);

    CNUFtpSession* wrong = FTP_BeginSessionDelayUI(nullptr, nullptr, L"127.0.0.1",
                                                   static_cast<unsigned>(server->Port()), L"nyx", L"bad-pw");
    FTP_SetNotifyWindow(wrong, window.Window(), NotifyMessage);
    FTP_FtpFile(wrong, L"/a.htm", Wide(Local("a.htm")).c_str());
    ASSERT_TRUE(window.WaitForDone(seen));
    EXPECT_EQ(wrong->m_pRecord->m_nStatus, 401);
    FTP_EndSession(wrong);

    CNUFtpSession* nameless = FTP_BeginSession(nullptr, nullptr, nullptr, L"", 21, L"u", L"p");
    FTP_SetNotifyWindow(nameless, window.Window(), NotifyMessage);
    FTP_FtpFile(nameless, L"/a.htm", Wide(Local("a.htm")).c_str());
    ASSERT_TRUE(window.WaitForDone(seen));
    EXPECT_EQ(nameless->m_pRecord->m_nStatus, 0);
    FTP_EndSession(nameless);
    EXPECT_TRUE(errors.empty());
}

TEST_F(FtpSessions, LocalFileFailures)
{
    StartServer(FtpServer::Pyftpdlib());
    NyxTest::WriteFileBytes(server->Local("a.htm"), "a");
    std::vector<std::wstring> errors;
    NyxComponent::MessageMgr::SetErrorHandler(
        [&](const NyxStringT<wchar_t>& e) { errors.emplace_back(e.GetString()); });
    Notifications seen;
    // A folder in the way: the local file cannot be made, which is no exception and shows nothing.
    EXPECT_EQ(Run(false, L"/a.htm", localDir.Path(), seen), 0);
    EXPECT_TRUE(errors.empty());
    // A write that fails throws inside the transfer: the error is shown, naming the local file that
    // could not take the data. The process may write no file beyond 1000 bytes for the moment.
    NyxTest::WriteFileBytes(server->Local("a.htm"), std::string(10000, 'a'));
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    const int status = Run(false, L"/a.htm", Local("big.htm"), seen);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, std::vector<std::wstring>{L"The file " + Wide(Local("big.htm")) +
                                                L" could not be read or written."});
    EXPECT_EQ(seen.done, 2);
}

TEST_F(FtpSessions, NoSizeFromTheServerGivesOnlyTheFinalProgress)
{
    StartServer(FtpServer::Pyftpdlib({"--disable", "MLST,MLSD,SIZE,LIST"}));
    NyxTest::WriteFileBytes(server->Local("a.bin"), NyxTest::RandomBytes(100000));
    Notifications seen;
    ASSERT_EQ(Run(false, L"/a.bin", Local("a.bin"), seen), 200);
    EXPECT_EQ(NyxTest::ReadFileBytes(Local("a.bin")).size(), 100000u);
    ExpectProgressToEndAt100(seen, false);
}

TEST_F(FtpSessions, CancelClosesTheConnectionAndTheNextTransferReconnects)
{
    StartServer(FtpServer::Pyftpdlib({"--trace"}));
    EXPECT_EQ(FTP_Cancel(session), 0); // never connected
    NyxTest::WriteFileBytes(server->Local("big.bin"), NyxTest::RandomBytes(64 << 20));
    Notifications seen;
    int cancels = 0;
    const int status = Run(false, L"/big.bin", Local("big.bin"), seen, [&] {
        if (cancels == 0)
            cancels += FTP_Cancel(session);
    });
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(status, 0);
    EXPECT_LT(NyxTest::ReadFileBytes(Local("big.bin")).size(), size_t(64) << 20);
    EXPECT_EQ(session->m_pRecord->m_hInternet.load(), nullptr);

    NyxTest::WriteFileBytes(Local("a.htm"), "a");
    Notifications again;
    EXPECT_EQ(Run(true, L"/a.htm", Local("a.htm"), again), 200);
    // After a cancel every transfer closes both handles at its end.
    EXPECT_EQ(session->m_pRecord->m_hInternet.load(), nullptr);
}

TEST_F(FtpSessions, TransfersInARowReconnectOnTheSameInternetHandle)
{
    StartServer(FtpServer::Pyftpdlib({"--trace"}));
    NyxTest::WriteFileBytes(Local("a.htm"), "a");
    Notifications seen;
    ASSERT_EQ(Run(true, L"/a.htm", Local("a.htm"), seen), 200);
    HINTERNET internet = session->m_pRecord->m_hInternet;
    EXPECT_NE(internet, nullptr);
    EXPECT_EQ(session->m_pRecord->m_hConnection.load(), nullptr);
    ASSERT_EQ(Run(true, L"/b.htm", Local("a.htm"), seen), 200);
    EXPECT_EQ(session->m_pRecord->m_hInternet.load(), internet);
    const auto commands = server->TracedCommands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "CMD USER nyx"), 2);
}

TEST_F(FtpSessions, EndingTheSessionDuringADownloadLetsTheWorkerFinish)
{
    StartServer(FtpServer::Pyftpdlib());
    NyxTest::WriteFileBytes(server->Local("big.bin"), NyxTest::RandomBytes(16 << 20));
    const size_t before = NyxWeb::Ftp::RegisteredRecordCountForTests();
    FTP_FtpGetFile(session, L"/big.bin", Wide(Local("big.bin")).c_str());
    FTP_EndSession(session);
    session = nullptr;
    Notifications seen;
    ASSERT_TRUE(window.WaitForDone(seen));
    EXPECT_EQ(NyxTest::ReadFileBytes(Local("big.bin")).size(), size_t(16) << 20);
    // The worker's release was the last: the record is gone.
    for (int i = 0; i < 500 && NyxWeb::Ftp::RegisteredRecordCountForTests() + 1 != before; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(NyxWeb::Ftp::RegisteredRecordCountForTests() + 1, before);
}

TEST_F(FtpSessions, FolderUploadIsBreadthFirstAndAFailureStopsOnlyItsFolder)
{
    StartServer(FtpServer::Pyftpdlib({"--trace"}));
    for (const char* folder : {"w/a_dir/deep", "w/img"})
        std::filesystem::create_directories(Local(folder));
    for (const char* file : {"w/a_dir/x.txt", "w/a_dir/deep/y.txt", "w/b.htm", "w/c.htm", "w/img/p.png"})
        NyxTest::WriteFileBytes(Local(file), file);
    FTP_SetNotifyWindow(session, nullptr, 0); // the folder call waits by itself
    EXPECT_EQ(FTP_FtpFolder(session, L"site", Wide(Local("w") + "/").c_str()), 200);

    auto stores = [&] {
        std::vector<std::string> stored;
        for (const std::string& line : server->TracedCommands())
            if (line.rfind("CMD STOR ", 0) == 0)
                stored.push_back(line.substr(9));
        return stored;
    };
    const std::vector<std::string> order = {"site/b.htm", "site/c.htm", "site/a_dir/x.txt", "site/img/p.png",
                                            "site/a_dir/deep/y.txt"};
    EXPECT_EQ(stores(), order);
    EXPECT_EQ(NyxTest::ReadFileBytes(server->Local("site/img/p.png")), "w/img/p.png");

    // b.htm cannot be stored (a folder of that name is in the way): c.htm is not sent, the folders
    // already found are, and the result is the failed file's status although later files went.
    std::filesystem::create_directories(server->Local("again/b.htm"));
    EXPECT_EQ(FTP_FtpFolder(session, L"again/", Wide(Local("w")).c_str()), 401);
    EXPECT_EQ(stores(),
              (std::vector<std::string>{"again/b.htm", "again/a_dir/x.txt", "again/a_dir/deep/y.txt"}));

    // Without a remote folder the names are relative to the login directory.
    EXPECT_EQ(FTP_FtpFolder(session, L"", Wide(Local("w/img")).c_str()), 200);
    EXPECT_EQ(NyxTest::ReadFileBytes(server->Local("p.png")), "w/img/p.png");
    EXPECT_EQ(FTP_FtpFolder(session, L"x", L""), 0);
}

// However the local folder is written, and whatever links it holds, every file goes once under its
// whole name: trailing separators are ignored, a link back up the tree (or to a folder already
// walked) is not followed, a link to a file is sent as that file, and a link to a folder outside is
// walked once.
TEST_F(FtpSessions, FolderUploadNamesAndLinks)
{
    StartServer(FtpServer::Pyftpdlib({"--trace"}));
    FTP_SetNotifyWindow(session, nullptr, 0);
    std::filesystem::create_directories(Local("w/sub"));
    std::filesystem::create_directories(Local("outside/dir"));
    NyxTest::WriteFileBytes(Local("w/a.txt"), "a");
    NyxTest::WriteFileBytes(Local("w/sub/b.txt"), "b");
    NyxTest::WriteFileBytes(Local("outside/file.txt"), "outside file");
    NyxTest::WriteFileBytes(Local("outside/dir/c.txt"), "c");
    std::filesystem::create_directory_symlink(".", Local("w/loop"));
    std::filesystem::create_directory_symlink("..", Local("w/sub/up"));
    std::filesystem::create_directory_symlink(Local("outside/dir"), Local("w/linked"));
    std::filesystem::create_directory_symlink(Local("outside/dir"), Local("w/sub/linked-again"));
    std::filesystem::create_symlink(Local("outside/file.txt"), Local("w/file-link.txt"));

    const std::vector<std::string> expected = {"a.txt", "file-link.txt", "linked/c.txt", "sub/b.txt"};
    const struct {
        std::string local;
        const wchar_t* remote;
        std::string prefix;
    } cases[] = {
        {Local("w"), L"t1", "t1/"},        {Local("w") + "/", L"t2/", "t2/"},
        {Local("w") + "//", L"t3", "t3/"}, {Local("w") + "///", L"t4", "t4/"},
        {Local("w") + "//", L"", ""},
    };
    for (const auto& c : cases) {
        server->TracedCommands();
        EXPECT_EQ(FTP_FtpFolder(session, c.remote, Wide(c.local).c_str()), 200) << c.local;
        std::vector<std::string> stored;
        for (const std::string& line : server->TracedCommands())
            if (line.rfind("CMD STOR ", 0) == 0)
                stored.push_back(line.substr(9));
        std::sort(stored.begin(), stored.end());
        std::vector<std::string> names;
        for (const std::string& name : expected)
            names.push_back(c.prefix + name);
        EXPECT_EQ(stored, names) << c.local;
        EXPECT_EQ(NyxTest::ReadFileBytes(server->Local(c.prefix + "file-link.txt")), "outside file")
            << c.local;
    }
}

// Transfers started back to back on one session: the second waits for the first instead of sharing
// its record, so both end with their own status and both files arrive whole.
TEST_F(FtpSessions, TransfersStartedBackToBackEachComeThrough)
{
    StartServer(FtpServer::Vsftpd());
    const std::string first = NyxTest::RandomBytes(2 << 20);
    const std::string second = NyxTest::RandomBytes((1 << 20) + 3);
    NyxTest::WriteFileBytes(Local("first.bin"), first);
    NyxTest::WriteFileBytes(Local("second.bin"), second);
    FTP_FtpFile(session, Wide(server->Remote("first.bin")).c_str(), Wide(Local("first.bin")).c_str());
    FTP_FtpFile(session, Wide(server->Remote("second.bin")).c_str(), Wide(Local("second.bin")).c_str());
    Notifications seen;
    ASSERT_TRUE(window.WaitForDone(seen));
    ASSERT_TRUE(window.WaitForDone(seen));
    EXPECT_EQ(seen.done, 2);
    EXPECT_EQ(session->m_pRecord->m_nStatus, 200);
    EXPECT_TRUE(NyxTest::ReadFileBytes(server->Local("first.bin")) == first);
    EXPECT_TRUE(NyxTest::ReadFileBytes(server->Local("second.bin")) == second);
    // And a download right after an upload reads what the upload stored.
    FTP_FtpFile(session, Wide(server->Remote("third.bin")).c_str(), Wide(Local("first.bin")).c_str());
    FTP_FtpGetFile(session, Wide(server->Remote("third.bin")).c_str(), Wide(Local("back.bin")).c_str());
    ASSERT_TRUE(window.WaitForDone(seen));
    ASSERT_TRUE(window.WaitForDone(seen));
    EXPECT_EQ(session->m_pRecord->m_nStatus, 200);
    EXPECT_TRUE(NyxTest::ReadFileBytes(Local("back.bin")) == first);
}

TEST(FtpFolderExist, BothWaysAndTheWayBack)
{
    auto server = FtpServer::Pyftpdlib({"--trace"});
    std::filesystem::create_directories(server->Local("site/img"));
    const auto port = static_cast<unsigned short>(server->Port());
    EXPECT_NE(FTP_FtpFolderExist(L"127.0.0.1", L"nyx", L"s3cr3t-pw", port, L"site/img"), 0);
    std::vector<std::string> cwd;
    for (const std::string& line : server->TracedCommands())
        if (line.rfind("CMD CWD", 0) == 0)
            cwd.push_back(line);
    EXPECT_EQ(cwd, (std::vector<std::string>{"CMD CWD //site/img", "CMD CWD /"}));

    EXPECT_EQ(FTP_FtpFolderExist(L"127.0.0.1", L"nyx", L"s3cr3t-pw", port, L"nothing"), 0);
    EXPECT_EQ(FTP_FtpFolderExist(L"127.0.0.1", L"nyx", L"bad-pw", port, L"site"), 0);
    NyxTest::RefusingPort refusing;
    EXPECT_EQ(FTP_FtpFolderExist(L"127.0.0.1", L"nyx", L"s3cr3t-pw",
                                 static_cast<unsigned short>(refusing.Port()), L"site"),
              0);
}

} // namespace
