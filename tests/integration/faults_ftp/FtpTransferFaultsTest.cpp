// The library's FTP transfers when the server misbehaves: a refusal at each command of a transfer,
// silence and stalls, connections closed in the middle, failures after the data. Every case checks
// what the caller is told (the status, exactly one done notification, the log line), what reached
// the server, and that the session serves the next transfer.
#include "../../unit/nu/NotificationWindow.h"
#include "FtpPlay.h"
#include "FtpRecord.h"
#include "FtpServers.h"
#include "FtpSession.h"
#include "FtpTransferWorker.h"

#include <NyxComponent.h>

#include <gtest/gtest.h>

#include "TestServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <thread>

using NyxTest::FtpPlay;
using NyxTest::FtpPlayScript;
using NyxTest::NotificationWindow;
using NyxTest::TransferFault;

namespace {

using namespace std::chrono_literals;

std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

struct Outcome {
    int status = -1;
    int dones = 0;
    std::chrono::steady_clock::duration took{};
};

class FtpFaults : public testing::Test {
  protected:
    // A session on the play with time-outs of `timeout` for every wait. The library opens its
    // Internet handle only when the record has none, so one with short time-outs put there first
    // serves the whole session (the record closes it at its end).
    void Start(FtpPlayScript script, DWORD timeout = 1000)
    {
        play = std::make_unique<FtpPlay>(std::move(script));
        session = FTP_BeginSession(nullptr, nullptr, nullptr, L"127.0.0.1",
                                   static_cast<unsigned>(play->Port()), L"nyx", L"pw");
        ASSERT_NE(session, nullptr);
        FTP_SetNotifyWindow(session, window.Window(), NotificationWindow::Message);
        FTP_SetLogString(session, &log);
        HINTERNET internet = InternetOpenW(L"Morvane2", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        for (DWORD option :
             {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
              INTERNET_OPTION_DATA_SEND_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT})
            InternetSetOptionW(internet, option, &timeout, sizeof timeout);
        session->m_pRecord->m_hInternet = internet;
        NyxComponent::MessageMgr::SetErrorHandler(
            [this](const NyxStringT<wchar_t>& e) { errors.emplace_back(e.GetString()); });
    }
    void TearDown() override
    {
        FTP_EndSession(session);
        window.Take();
        NyxComponent::MessageMgr::SetErrorHandler(nullptr);
    }
    // One transfer to its end: its final status and how many done notifications it posted.
    Outcome Run(bool upload, const std::string& remote, const std::string& local)
    {
        const auto start = std::chrono::steady_clock::now();
        (upload ? FTP_FtpFile : FTP_FtpGetFile)(session, Wide(remote).c_str(), Wide(local).c_str());
        Outcome outcome;
        for (auto deadline = start + 60s;
             outcome.dones == 0 && std::chrono::steady_clock::now() < deadline;) {
            for (const auto& n : window.Take())
                outcome.dones += n.code == NU_NOTIFY_DONE;
            std::this_thread::sleep_for(2ms);
        }
        outcome.took = std::chrono::steady_clock::now() - start;
        outcome.status = session->m_pRecord->m_nStatus;
        WaitForWorker();
        // A second done would have come by now.
        for (const auto& n : window.Take())
            outcome.dones += n.code == NU_NOTIFY_DONE;
        return outcome;
    }
    // Until the worker has let go of the record: its last steps (closing handles, their log lines)
    // are over before the test reads or ends anything.
    void WaitForWorker()
    {
        CNUFtpTransfer& record = *session->m_pRecord;
        for (int i = 0; i < 5000; ++i) {
            EnterCriticalSection(&record.m_lock);
            const LONG count = record.m_nRefCount;
            LeaveCriticalSection(&record.m_lock);
            if (count == 1)
                return;
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "the worker never let go of the record";
    }
    // The session still works: a small upload after the case arrives whole.
    void ExpectNextUploadArrives(const std::string& context)
    {
        NyxTest::WriteFileBytes(dir.File("next.txt"), "next");
        const Outcome next = Run(true, "/next.txt", dir.File("next.txt"));
        EXPECT_EQ(next.status, 200) << context;
        EXPECT_EQ(play->Stored()["next.txt"], "next") << context;
    }

    std::unique_ptr<FtpPlay> play;
    NyxTest::TempDir dir;
    NotificationWindow window;
    NyxStringT<wchar_t> log;
    CNUFtpSession* session = nullptr;
    std::vector<std::wstring> errors;
};

// A refusal at each command of an upload to /dir/f.bin (PWD gives "/", so the name is dir/f.bin).
TEST_F(FtpFaults, RefusalAtEachCommandOfAnUpload)
{
    const struct {
        std::set<std::string> refuse;
        const char* reply;
        int status;
        const char* storedAs; // null: nothing stored
    } cases[] = {
        {{"USER"}, "530 who?", 401, nullptr},
        {{"USER"}, "421 too many users", 401, nullptr},
        {{"PASS"}, "530 wrong password", 401, nullptr},
        // Without the current directory the remote path is used as it stands.
        {{"PWD"}, "550 no directory for you", 200, "/dir/f.bin"},
        {{"MKD"}, "550 exists already", 200, "dir/f.bin"},
        {{"TYPE"}, "504 no binary here", 401, nullptr},
        // EPRT refused: the older PORT serves.
        {{"EPRT"}, "500 unknown command", 200, "dir/f.bin"},
        {{"EPRT", "PORT"}, "500 unknown command", 401, nullptr},
        {{"STOR"}, "553 name not allowed", 401, nullptr},
        {{"STOR"}, "452 insufficient storage", 401, nullptr},
        {{"STOR"}, "425 cannot open data connection", 401, nullptr},
        {{"QUIT"}, "500 stay a while", 200, "dir/f.bin"},
    };
    const std::string bytes = NyxTest::RandomBytes(100000);
    for (const auto& c : cases) {
        const std::string context = *c.refuse.rbegin() + " " + c.reply;
        FTP_EndSession(session);
        log.Empty();
        FtpPlayScript script;
        script.refuse = c.refuse;
        script.refusal = c.reply;
        Start(script);
        NyxTest::WriteFileBytes(dir.File("f.bin"), bytes);
        const Outcome outcome = Run(true, "/dir/f.bin", dir.File("f.bin"));
        EXPECT_EQ(outcome.status, c.status) << context;
        EXPECT_EQ(outcome.dones, 1) << context;
        const auto stored = play->Stored();
        if (c.storedAs) {
            ASSERT_EQ(stored.count(c.storedAs), 1u) << context;
            EXPECT_TRUE(stored.at(c.storedAs) == bytes) << context;
        } else {
            EXPECT_TRUE(stored.empty()) << context;
        }
        EXPECT_EQ(std::wstring(log.GetString())
                      .rfind(L"=== Ftp " + Wide(dir.File("f.bin")) + L" to /dir/f.bin\r\n\r\n", 0),
                  0u)
            << context;
        ExpectNextUploadArrives(context);
    }
    EXPECT_TRUE(errors.empty());
}

// A refusal at each command of a download of /f.bin, and of the folder check.
TEST_F(FtpFaults, RefusalAtEachCommandOfADownloadAndOfTheFolderCheck)
{
    const struct {
        std::set<std::string> refuse;
        const char* reply;
        int status;
    } cases[] = {
        {{"USER"}, "530 who?", 401},
        {{"PWD"}, "550 no directory for you", 200}, // RETR /f.bin instead of RETR f.bin
        {{"TYPE"}, "504 no binary here", 401},
        {{"EPRT", "PORT"}, "500 unknown command", 401},
        {{"RETR"}, "550 no such file", 401},
        {{"RETR"}, "450 file busy", 401},
        {{"SIZE"}, "550 no size", 200}, // the size query only feeds the progress
    };
    const std::string bytes = NyxTest::RandomBytes(100000);
    for (const auto& c : cases) {
        const std::string context = *c.refuse.rbegin() + " " + c.reply;
        FTP_EndSession(session);
        FtpPlayScript script;
        script.refuse = c.refuse;
        script.refusal = c.reply;
        script.files["f.bin"] = script.files["/f.bin"] = bytes;
        Start(script);
        std::filesystem::remove(dir.File("got.bin"));
        const Outcome outcome = Run(false, "/f.bin", dir.File("got.bin"));
        EXPECT_EQ(outcome.status, c.status) << context;
        EXPECT_EQ(outcome.dones, 1) << context;
        if (c.status == 200) {
            EXPECT_TRUE(NyxTest::ReadFileBytes(dir.File("got.bin")) == bytes) << context;
        }
        ExpectNextUploadArrives(context);
    }

    const struct {
        std::set<std::string> refuse;
        int exists;
    } checks[] = {{{}, 1}, {{"USER"}, 0}, {{"PWD"}, 0}, {{"CWD"}, 0}};
    for (const auto& c : checks) {
        FtpPlayScript script;
        script.refuse = c.refuse;
        FtpPlay folderPlay(script);
        EXPECT_EQ(FTP_FtpFolderExist(L"127.0.0.1", L"nyx", L"pw",
                                     static_cast<unsigned short>(folderPlay.Port()), L"site") != 0,
                  c.exists != 0)
            << (c.refuse.empty() ? "no refusal" : *c.refuse.begin());
        if (c.exists) {
            EXPECT_EQ(folderPlay.Count("CWD"), 2); // there and back
        }
    }
    EXPECT_TRUE(errors.empty());
}

const char* Name(TransferFault fault)
{
    switch (fault) {
    case TransferFault::None:
        return "none";
    case TransferFault::Silence:
        return "silence after the command";
    case TransferFault::NoDataConnection:
        return "no data connection";
    case TransferFault::StallData:
        return "stalled data";
    case TransferFault::CloseAll:
        return "both connections closed";
    case TransferFault::CloseControl:
        return "control connection closed";
    case TransferFault::AbortAfterHalf:
        return "426 after half the data";
    case TransferFault::FailAfterData:
        return "552 after the data";
    case TransferFault::NoFinalReply:
        return "no final reply";
    }
    return "?";
}

// Faults in the middle of a transfer end it with a failure within a few time-outs (1 s each here),
// and the next transfer of the session works. An upload counts only once the server has confirmed
// it; a download only once the server has said that all its data was sent.
TEST_F(FtpFaults, StallsAndBreaksDuringATransfer)
{
    const struct {
        bool upload;
        TransferFault fault;
        int status;
    } cases[] = {
        {true, TransferFault::Silence, 401},           {true, TransferFault::NoDataConnection, 401},
        {true, TransferFault::StallData, 0},           {true, TransferFault::CloseAll, 0},
        {true, TransferFault::CloseControl, 0},        {true, TransferFault::FailAfterData, 0},
        {true, TransferFault::NoFinalReply, 0},        {false, TransferFault::Silence, 401},
        {false, TransferFault::NoDataConnection, 401}, {false, TransferFault::StallData, 0},
        {false, TransferFault::CloseAll, 0},           {false, TransferFault::CloseControl, 0},
        {false, TransferFault::AbortAfterHalf, 0},     {false, TransferFault::NoFinalReply, 0},
    };
    // More than the sockets' buffers hold, so that a stalled reader blocks the writer.
    const std::string bytes = NyxTest::RandomBytes(16 << 20);
    NyxTest::WriteFileBytes(dir.File("big.bin"), bytes);
    for (const auto& c : cases) {
        const std::string context = std::string(c.upload ? "upload, " : "download, ") + Name(c.fault);
        FTP_EndSession(session);
        FtpPlayScript script;
        script.fault = c.fault;
        script.files["big.bin"] = bytes;
        Start(script);
        const Outcome outcome = Run(c.upload, "/big.bin", dir.File(c.upload ? "big.bin" : "got.bin"));
        EXPECT_EQ(outcome.status, c.status) << context;
        EXPECT_EQ(outcome.dones, 1) << context;
        EXPECT_LT(outcome.took, 15s) << context;
        ExpectNextUploadArrives(context);
    }
    EXPECT_TRUE(errors.empty());
}

} // namespace

namespace {

// A folder upload whose third file breaks off half-way (the server drops both connections): the
// files before it are on the server whole, the broken one in part, the rest of its folder is not
// sent, the subfolder found before it is; the caller hears the broken file's status (0), not the
// success of the file sent after it.
TEST_F(FtpFaults, FolderUploadBrokenHalfWay)
{
    FtpPlayScript script;
    script.fault = TransferFault::CloseAll;
    script.nth = 3;
    Start(script);
    std::filesystem::create_directories(dir.File("w/a_sub"));
    const std::string big = NyxTest::RandomBytes(4 << 20);
    NyxTest::WriteFileBytes(dir.File("w/a_sub/g.txt"), "g");
    NyxTest::WriteFileBytes(dir.File("w/f1.txt"), "f1");
    NyxTest::WriteFileBytes(dir.File("w/f2.txt"), "f2");
    NyxTest::WriteFileBytes(dir.File("w/f3.bin"), big);
    NyxTest::WriteFileBytes(dir.File("w/f4.txt"), "f4");
    FTP_SetNotifyWindow(session, nullptr, 0); // the folder call waits for each file itself
    EXPECT_EQ(FTP_FtpFolder(session, L"site", Wide(dir.File("w")).c_str()), 0);

    std::vector<std::string> stores;
    for (const std::string& command : play->Commands())
        if (command.rfind("STOR ", 0) == 0)
            stores.push_back(command.substr(5));
    EXPECT_EQ(stores,
              (std::vector<std::string>{"site/f1.txt", "site/f2.txt", "site/f3.bin", "site/a_sub/g.txt"}));
    auto stored = play->Stored();
    EXPECT_EQ(stored["site/f1.txt"], "f1");
    EXPECT_EQ(stored["site/f2.txt"], "f2");
    EXPECT_LT(stored["site/f3.bin"].size(), big.size());
    EXPECT_EQ(stored.count("site/f4.txt"), 0u);
    EXPECT_EQ(stored["site/a_sub/g.txt"], "g");

    // When the broken file is the last one sent, the caller hears of the failure.
    FtpPlayScript last;
    last.fault = TransferFault::CloseAll;
    last.nth = 2;
    FTP_EndSession(session);
    Start(last);
    FTP_SetNotifyWindow(session, nullptr, 0);
    std::filesystem::create_directories(dir.File("v"));
    NyxTest::WriteFileBytes(dir.File("v/a.txt"), "a");
    NyxTest::WriteFileBytes(dir.File("v/b.bin"), big);
    EXPECT_EQ(FTP_FtpFolder(session, L"", Wide(dir.File("v")).c_str()), 0);
    EXPECT_EQ(play->Stored()["a.txt"], "a");
    EXPECT_TRUE(errors.empty());
}

// Passive mode (the library's own transfers are active; the platform's functions take both): a
// data port that nobody listens on, and a server that refuses passive mode or the data connection,
// fail the opening of the file with the platform's error, and the connection serves on.
TEST(FtpPassiveData, RefusedDataConnectionLeavesTheSessionUsable)
{
    NyxTest::RefusingPort dead;
    const int deadPort = dead.Port();
    const std::string deadPassive = "227 Entering Passive Mode (127,0,0,1," + std::to_string(deadPort / 256) +
                                    "," + std::to_string(deadPort % 256) + ")";
    const struct {
        const char* what;
        std::string epsv, pasv; // the replies; empty: not asked
        bool refuseRetr;        // the data connection is taken, then RETR answered with 425
        DWORD error;
    } cases[] = {
        {"EPSV port nobody listens on", "229 Extended Passive Mode (|||" + std::to_string(deadPort) + "|)",
         "", false, ERROR_INTERNET_CANNOT_CONNECT},
        {"PASV port nobody listens on", "500 no EPSV", deadPassive, false, ERROR_INTERNET_CANNOT_CONNECT},
        {"no passive mode at all", "500 no EPSV", "502 no PASV", false, ERROR_FTP_NO_PASSIVE_MODE},
        {"data connection refused", "", "", true, ERROR_INTERNET_EXTENDED_ERROR},
    };
    for (const auto& c : cases) {
        NyxTest::ScriptedServer server(
            NyxTest::AfterLogin([&](NyxTest::ScriptedPeer& peer, std::string line) {
                for (; !line.empty(); line = peer.ReadLine()) {
                    if (line == "EPSV" && c.refuseRetr)
                        peer.OfferPassiveData();
                    else if (line == "EPSV")
                        peer.Send(c.epsv + "\r\n");
                    else if (line == "PASV")
                        peer.Send(c.pasv + "\r\n");
                    else if (line.rfind("RETR", 0) == 0) {
                        peer.AcceptData();
                        peer.CloseData();
                        peer.Send("425 no data connection for you\r\n");
                    } else if (line == "PWD")
                        peer.Send("257 \"/still/here\"\r\n");
                    else if (line == "QUIT") {
                        peer.Send("221 bye\r\n");
                        return;
                    } else
                        peer.Send("502 not here\r\n");
                }
            }));
        HINTERNET internet = InternetOpenW(L"test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        HINTERNET connection =
            InternetConnectW(internet, L"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), L"u", L"p",
                             INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
        ASSERT_NE(connection, nullptr) << c.what;
        SetLastError(0);
        EXPECT_EQ(FtpOpenFileW(connection, L"f.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0), nullptr)
            << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        wchar_t current[64] = {};
        DWORD length = 64;
        EXPECT_TRUE(FtpGetCurrentDirectoryW(connection, current, &length)) << c.what;
        EXPECT_EQ(std::wstring(current), L"/still/here") << c.what;
        InternetCloseHandle(connection);
        InternetCloseHandle(internet);
    }
}

// What the platform's functions report when a transfer breaks after its data: a download's last read
// fails (with the server's reply, or the broken connection) instead of passing as the end of the
// file; an upload's close leaves the server's final reply, or the error that took its place, as the
// last response.
TEST(FtpTransferEnd, ThePlatformReportsAFailedEnd)
{
    const std::string bytes = NyxTest::RandomBytes(50000);
    auto lastResponse = [](DWORD& error) {
        wchar_t text[256] = {};
        DWORD length = 256;
        error = 0;
        InternetGetLastResponseInfoW(&error, text, &length);
        return std::wstring(text);
    };
    const struct {
        bool upload;
        TransferFault fault;
        DWORD error;          // of the last read (downloads) or in the last response (uploads)
        const wchar_t* reply; // the start of the last response's text
    } cases[] = {
        {false, TransferFault::None, ERROR_SUCCESS, L"226"},
        {false, TransferFault::AbortAfterHalf, ERROR_INTERNET_EXTENDED_ERROR, L"426"},
        {false, TransferFault::CloseAll, ERROR_INTERNET_CONNECTION_ABORTED, L""},
        {true, TransferFault::None, 226, L"226"},
        {true, TransferFault::FailAfterData, 552, L"552"},
        {true, TransferFault::CloseControl, ERROR_INTERNET_CONNECTION_ABORTED, L""},
    };
    for (const auto& c : cases) {
        const std::string context = std::string(c.upload ? "upload, " : "download, ") + Name(c.fault);
        FtpPlayScript script;
        script.fault = c.fault;
        script.files["f.bin"] = bytes;
        FtpPlay play(script);
        HINTERNET internet = InternetOpenW(L"test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        HINTERNET connection =
            InternetConnectW(internet, L"127.0.0.1", static_cast<INTERNET_PORT>(play.Port()), L"u", L"p",
                             INTERNET_SERVICE_FTP, 0, 0);
        HINTERNET file = FtpOpenFileW(connection, L"f.bin", c.upload ? GENERIC_WRITE : GENERIC_READ,
                                      FTP_TRANSFER_TYPE_BINARY, 0);
        ASSERT_NE(file, nullptr) << context;
        if (c.upload) {
            DWORD written = 0;
            EXPECT_TRUE(InternetWriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written))
                << context;
            EXPECT_TRUE(InternetCloseHandle(file)) << context;
            DWORD error = 0;
            const std::wstring text = lastResponse(error);
            EXPECT_EQ(error, c.error) << context;
            EXPECT_EQ(text.substr(0, 3), c.reply) << context;
        } else {
            std::string got;
            char buffer[4069];
            DWORD read = 0;
            BOOL ok = TRUE;
            while ((ok = InternetReadFile(file, buffer, sizeof buffer, &read)) && read > 0)
                got.append(buffer, read);
            EXPECT_EQ(ok != FALSE, c.error == ERROR_SUCCESS) << context;
            if (!ok) {
                EXPECT_EQ(GetLastError(), c.error) << context;
                EXPECT_LT(got.size(), bytes.size()) << context;
            } else {
                EXPECT_TRUE(got == bytes) << context;
            }
            DWORD error = 0;
            EXPECT_EQ(lastResponse(error).substr(0, std::wcslen(c.reply)), c.reply) << context;
            InternetCloseHandle(file);
        }
        InternetCloseHandle(connection);
        InternetCloseHandle(internet);
    }
}

// A download whose data has ended and whose final reply does not come: the last read waits for the
// reply, and a close of the file handle from another thread ends that wait at once.
TEST(FtpTransferEnd, CloseFromAnotherThreadEndsTheWaitForTheFinalReply)
{
    FtpPlayScript script;
    script.fault = TransferFault::NoFinalReply;
    script.files["f.bin"] = NyxTest::RandomBytes(10000);
    FtpPlay play(script);
    HINTERNET internet = InternetOpenW(L"test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectW(internet, L"127.0.0.1", static_cast<INTERNET_PORT>(play.Port()),
                                            L"u", L"p", INTERNET_SERVICE_FTP, 0, 0);
    HINTERNET file = FtpOpenFileW(connection, L"f.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(file, nullptr);
    std::thread closer([file] {
        std::this_thread::sleep_for(300ms);
        InternetCloseHandle(file);
    });
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> buffer(1 << 20);
    DWORD read = 0;
    EXPECT_FALSE(InternetReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s); // the receive time-out is 30 s
    closer.join();
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
}

// A real server that takes no data address from the client (active mode refused): the library's
// transfers, which are active, fail at the opening of the file, and nothing arrives.
TEST(FtpRealServer, ActiveModeRefusedFailsEveryTransfer)
{
    auto server = NyxTest::FtpServer::Pyftpdlib({"--disable", "EPRT,PORT", "--trace"});
    NyxTest::TempDir local;
    NyxTest::WriteFileBytes(local.File("a.txt"), "a");
    NyxTest::WriteFileBytes(server->Local("b.txt"), "b");
    CNUFtpSession* session =
        FTP_BeginSession(nullptr, nullptr, nullptr, L"127.0.0.1", static_cast<unsigned>(server->Port()),
                         Wide(server->User()).c_str(), Wide(server->Password()).c_str());
    EXPECT_EQ(NyxWeb::Ftp::StartTransfer(session, L"/a.txt", Wide(local.File("a.txt")).c_str(), true, true),
              401);
    EXPECT_EQ(NyxWeb::Ftp::StartTransfer(session, L"/b.txt", Wide(local.File("b.txt")).c_str(), false, true),
              401);
    FTP_EndSession(session);
    EXPECT_FALSE(std::filesystem::exists(server->Local("a.txt")));
    const auto commands = server->TracedCommands();
    auto count = [&](const char* prefix) {
        return std::count_if(commands.begin(), commands.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    };
    // Both asked for a data connection in vain; a refusal leaves a working connection, which the
    // second transfer used again.
    EXPECT_EQ(count("CMD PORT "), 2);
    EXPECT_EQ(count("CMD USER "), 1);
    EXPECT_EQ(count("CMD STOR") + count("CMD RETR"), 0);
}

} // namespace
