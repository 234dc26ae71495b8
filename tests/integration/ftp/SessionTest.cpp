// The FTP client itself against real servers (pyftpdlib, vsftpd) and, for the faults they will not
// produce, a scripted one.
#include "wininet/ftp/Session.h"
#include "FtpServers.h"
#include "ScriptedServer.h"
#include "wininet/ftp/Transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace WinPort::Ftp;
using NyxTest::FtpServer;

namespace {

using namespace std::chrono_literals;

// An empty user name on the server side stands for anonymous access, and the login then sends a
// fixed name and password instead of the server's own.
Error Login(Session& session, FtpServer& server)
{
    const bool anonymous = server.User().empty();
    return session.Connect("127.0.0.1", static_cast<uint16_t>(server.Port()),
                           anonymous ? "anonymous" : server.User(), anonymous ? "test@" : server.Password());
}

// Sends the bytes in pieces of at most 65536, so 3 MiB takes 48 writes. Empty input makes no Write
// call at all, yet the open and Finish still create an empty file.
Error Upload(Session& session, const std::string& path, const std::string& bytes)
{
    std::unique_ptr<Transfer> transfer;
    if (Error e = session.OpenWrite(path, TransferType::Binary, transfer); e != Error::None)
        return e;
    for (size_t done = 0; done < bytes.size(); done += 65536)
        if (Error e = transfer->Write(bytes.data() + done, std::min<size_t>(65536, bytes.size() - done));
            e != Error::None)
            return e;
    return transfer->Finish();
}

// Reads until a piece comes back short, which is how Transfer marks the end. 3 MiB gives 773 full
// pieces of 4069 bytes and a last one of 391; a size that is an exact multiple ends with a read of
// 0. `bytes` is left alone when the open fails.
Error Download(Session& session, const std::string& path, std::string& bytes)
{
    std::unique_ptr<Transfer> transfer;
    if (Error e = session.OpenRead(path, TransferType::Binary, transfer); e != Error::None)
        return e;
    bytes.clear();
    char buffer[4069]; // the library's odd piece size
    for (;;) {
        size_t got = 0;
        if (Error e = transfer->Read(buffer, sizeof buffer, got); e != Error::None)
            return e;
        // Every read but the last fills the buffer.
        if (got < sizeof buffer) {
            bytes.append(buffer, got);
            break;
        }
        bytes.append(buffer, got);
    }
    // Reading past the end must succeed with a count of 0. Starting from 1 shows that Read really
    // sets the count.
    size_t after = 1;
    EXPECT_EQ(transfer->Read(buffer, sizeof buffer, after), Error::None);
    EXPECT_EQ(after, 0u);
    return transfer->Finish();
}

struct ServerMode {
    const char* server;
    bool passive;
};

// Gives each test a fresh server and a logged-in session in the data connection mode of its
// parameter. `session` is declared after `server` so that it is destroyed first, while the server
// still exists. A failed login in SetUp skips the test body.
class SessionOnRealServers : public testing::TestWithParam<ServerMode> {
  protected:
    void SetUp() override
    {
        server = std::string(GetParam().server) == "vsftpd" ? FtpServer::Vsftpd() : FtpServer::Pyftpdlib();
        session.SetPassive(GetParam().passive);
        ASSERT_EQ(Login(session, *server), Error::None) << session.LastReply().Text();
    }
    std::unique_ptr<FtpServer> server;
    Session session;
};

TEST_P(SessionOnRealServers, TransfersByteForByteAndLists)
{
    const std::string big = NyxTest::RandomBytes(3 << 20);
    ASSERT_EQ(session.CreateDirectory("d"), Error::None);
    ASSERT_EQ(Upload(session, "d/big.bin", big), Error::None);
    ASSERT_EQ(Upload(session, "d/empty.bin", ""), Error::None);
    // Compares with the file on the server's disk before downloading, so that an upload error
    // cannot be hidden by a matching error on the way back.
    EXPECT_EQ(NyxTest::ReadFileBytes(server->Local("d/big.bin")), big);

    std::string back;
    ASSERT_EQ(Download(session, "d/big.bin", back), Error::None);
    EXPECT_TRUE(back == big);
    ASSERT_EQ(Download(session, "d/empty.bin", back), Error::None);
    EXPECT_EQ(back, "");

    std::vector<Entry> entries;
    ASSERT_EQ(session.List("d", entries), Error::None);
    ASSERT_EQ(entries.size(), 2u);
    // Servers may list in any order, so the entries are sorted before they are checked by index.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ(entries[0].name, "big.bin");
    EXPECT_EQ(entries[0].size, big.size());
    EXPECT_EQ(entries[1].name, "empty.bin");

    // Listing a file by its full remote path gives one entry, which carries the bare file name and
    // not the path asked for.
    ASSERT_EQ(session.List(server->Remote("d/big.bin"), entries), Error::None);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "big.bin");
    EXPECT_EQ(entries[0].size, big.size());
    ASSERT_EQ(session.List("d/b*", entries), Error::None);
    ASSERT_EQ(entries.size(), 1u);
    // A name that matches nothing is an empty result, not an error, and the entry left from the
    // previous call must be gone.
    ASSERT_EQ(session.List("no-such", entries), Error::None);
    EXPECT_TRUE(entries.empty());
}

TEST_P(SessionOnRealServers, DirectoriesAndRefusals)
{
    std::string path;
    ASSERT_EQ(session.CurrentDirectory(path), Error::None);
    EXPECT_EQ(path, server->LoginDirectory());
    ASSERT_EQ(session.CreateDirectory("a b"), Error::None);
    ASSERT_EQ(session.ChangeDirectory("a b"), Error::None);
    ASSERT_EQ(session.CurrentDirectory(path), Error::None);
    EXPECT_EQ(path, server->Remote("a b"));

    EXPECT_EQ(session.ChangeDirectory("/missing"), Error::Refused);
    EXPECT_EQ(session.LastReply().code, 550);
    std::string ignored;
    EXPECT_EQ(Download(session, "missing.bin", ignored), Error::Refused);
    EXPECT_EQ(session.LastReply().code, 550);
    // The session is still in step with the server after the refusals.
    EXPECT_EQ(session.CurrentDirectory(path), Error::None);
}

// While a Transfer is open, the control connection still owes its final reply, so other commands
// are turned down with TransferInProgress instead of being sent. Finish frees the session for the
// next command.
TEST_P(SessionOnRealServers, OneTransferHoldsTheConnection)
{
    std::unique_ptr<Transfer> transfer;
    ASSERT_EQ(session.OpenWrite("f.txt", TransferType::Binary, transfer), Error::None);
    std::string path;
    EXPECT_EQ(session.CurrentDirectory(path), Error::TransferInProgress);
    std::unique_ptr<Transfer> second;
    EXPECT_EQ(session.OpenRead("f.txt", TransferType::Binary, second), Error::TransferInProgress);
    ASSERT_EQ(transfer->Write("abc", 3), Error::None);
    ASSERT_EQ(transfer->Finish(), Error::None);
    EXPECT_EQ(session.CurrentDirectory(path), Error::None);
    EXPECT_EQ(NyxTest::ReadFileBytes(server->Local("f.txt")), "abc");
}

TEST_P(SessionOnRealServers, DownloadClosedEarlyLeavesTheSessionUsable)
{
    NyxTest::WriteFileBytes(server->Local("big.bin"), NyxTest::RandomBytes(8 << 20));
    std::unique_ptr<Transfer> transfer;
    ASSERT_EQ(session.OpenRead("big.bin", TransferType::Binary, transfer), Error::None);
    char buffer[1000];
    size_t got = 0;
    ASSERT_EQ(transfer->Read(buffer, sizeof buffer, got), Error::None);
    // Only 1000 of 8388608 bytes have been read, and stopping there still counts as success. The
    // PWD that follows would get the wrong answer if a reply to the abandoned transfer were left
    // unread.
    EXPECT_EQ(transfer->Finish(), Error::None);
    std::string path;
    EXPECT_EQ(session.CurrentDirectory(path), Error::None);
}

INSTANTIATE_TEST_SUITE_P(Servers, SessionOnRealServers,
                         testing::Values(ServerMode{"pyftpdlib", true}, ServerMode{"pyftpdlib", false},
                                         ServerMode{"vsftpd", true}, ServerMode{"vsftpd", false}),
                         [](const auto& info) {
                             // The suffix makes names such as "vsftpd_active". GoogleTest needs
                             // them unique and made of letters, digits and underscores.
                             return std::string(info.param.server) +
                                    (info.param.passive ? "_passive" : "_active");
                         });

// A server without the extended and machine-readable commands: PASV, PORT, LIST and SIZE serve,
// and what was refused once is not asked again.
TEST(SessionFallbacks, OldCommandsServeWhenNewOnesAreRefused)
{
    auto server = FtpServer::Pyftpdlib({"--disable", "EPSV,EPRT,MLST,MLSD", "--trace"});
    // Both passes use one server. The second overwrites the same two files, so the directory still
    // lists two entries.
    for (bool passive : {true, false}) {
        Session session;
        session.SetPassive(passive);
        ASSERT_EQ(Login(session, *server), Error::None);
        ASSERT_EQ(Upload(session, "one.txt", "1"), Error::None);
        ASSERT_EQ(Upload(session, "two.txt", "22"), Error::None);
        std::string back;
        ASSERT_EQ(Download(session, "two.txt", back), Error::None);
        EXPECT_EQ(back, "22");
        std::vector<Entry> entries;
        ASSERT_EQ(session.List("two.txt", entries), Error::None);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].size, 2u);
        ASSERT_EQ(session.List("", entries), Error::None);
        EXPECT_EQ(entries.size(), 2u);
        // The QUIT sent here is the mark at which the counting loop below stops, leaving the trace
        // at the start of the next pass.
        session.Quit();

        std::map<std::string, int> counts;
        for (std::string line = server->NextCommand(); line != "CMD QUIT"; line = server->NextCommand()) {
            ASSERT_FALSE(line.empty());
            // Cuts out the verb after "CMD ": "CMD USER nyx" has its next space at 8, giving 4
            // characters, "USER". With no argument find returns npos and the rest of the line is
            // taken.
            ++counts[line.substr(4, line.find(' ', 4) - 4)];
        }
        EXPECT_EQ(counts[passive ? "EPSV" : "EPRT"], 1);
        // Four transfers and the refused MLSD, whose data connection comes first.
        EXPECT_EQ(counts[passive ? "PASV" : "PORT"], 5);
        // What was refused is remembered per session, so the new Session of the second pass asks
        // once more and again counts 1.
        EXPECT_EQ(counts["MLST"], 1);
        EXPECT_EQ(counts["MLSD"], 1);
        EXPECT_EQ(counts["SIZE"], 1);
    }
}

TEST(SessionLogin, WrongPasswordFailsWithoutShowingIt)
{
    auto server = FtpServer::Pyftpdlib({"--banner", std::string(100, 'w')}); // a multi-line greeting
    Session session;
    EXPECT_EQ(session.Connect("127.0.0.1", static_cast<uint16_t>(server->Port()), server->User(), "wrong-pw"),
              Error::LoginFailed);
    // The server's refusal stays readable after the failed Connect, although the session is no
    // longer connected.
    EXPECT_EQ(session.LastReply().code, 530);
    EXPECT_EQ(session.LastReply().Text().find("wrong-pw"), std::string::npos);
    EXPECT_FALSE(session.IsConnected());
}

// A line break inside a name would end the command early and turn the rest into a second one:
// "x\r\nDELE y" would arrive as a CWD and a DELE. CR LF, a lone LF and a lone CR are each tried.
TEST(SessionLogin, NamesWithLineBreaksNeverReachTheServer)
{
    auto server = FtpServer::Pyftpdlib({"--trace"});
    Session session;
    ASSERT_EQ(Login(session, *server), Error::None);
    EXPECT_EQ(server->NextCommand(), "CMD USER nyx");
    EXPECT_EQ(server->NextCommand(), "CMD PASS ***");
    std::unique_ptr<Transfer> transfer;
    EXPECT_EQ(session.ChangeDirectory("x\r\nDELE y"), Error::InvalidName);
    EXPECT_EQ(session.CreateDirectory("x\nRMD y"), Error::InvalidName);
    EXPECT_EQ(session.OpenWrite("x\rDELE y", TransferType::Binary, transfer), Error::InvalidName);
    std::string path;
    ASSERT_EQ(session.CurrentDirectory(path), Error::None);
    // PWD comes straight after PASS in the trace, which proves that the three rejected calls sent
    // nothing, not even a TYPE or a data connection command.
    EXPECT_EQ(server->NextCommand(), "CMD PWD");
}

// The script accepts the connection but sends no greeting, so Connect is left waiting for a reply.
// The first session must give up by its own time-outs, the second when another thread cancels it.
// Both sessions are destroyed before their servers, whose destructors wait for the scripts to see
// the client go.
TEST(SessionFaults, SilenceTimesOutAndCancelEndsTheWaitPromptly)
{
    NyxTest::ScriptedServer silent([](NyxTest::ScriptedPeer& peer) { peer.WaitForClose(); });
    {
        Session session;
        session.SetTimeouts({1000ms, 1000ms, 300ms, 1000ms, 1000ms});
        EXPECT_EQ(session.Connect("127.0.0.1", static_cast<uint16_t>(silent.Port()), "u", "p"),
                  Error::Timeout);
    }
    NyxTest::ScriptedServer silentAgain([](NyxTest::ScriptedPeer& peer) { peer.WaitForClose(); });
    Session session;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        session.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.Connect("127.0.0.1", static_cast<uint16_t>(silentAgain.Port()), "u", "p"),
              Error::Cancelled);
    // The cancel comes at about 200 ms; the wide margin allows for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    canceller.join();
}

TEST(SessionFaults, BadRepliesAreRefused)
{
    // Three greetings that are not usable replies: one without a reply code, one line of over
    // 10000 characters, and a multi-line reply whose closing "220 " line does not come. The last
    // two must fail by their size, as InvalidResponse and not Timeout.
    const std::string cases[] = {"HTTP/1.1 400 Bad Request\r\n", "220 " + std::string(10000, 'x') + "\r\n",
                                 "220-never ends\r\n" + std::string(20000, 'x')};
    for (const std::string& greeting : cases) {
        NyxTest::ScriptedServer server([&](NyxTest::ScriptedPeer& peer) {
            peer.Send(greeting);
            peer.WaitForClose();
        });
        Session session;
        EXPECT_EQ(session.Connect("127.0.0.1", static_cast<uint16_t>(server.Port()), "u", "p"),
                  Error::InvalidResponse);
        EXPECT_FALSE(session.IsConnected());
    }
}

// A refused connection has its own error, distinct from the Timeout that a silent server gives.
TEST(SessionFaults, NobodyListening)
{
    Session session;
    NyxTest::RefusingPort refusing;
    EXPECT_EQ(session.Connect("127.0.0.1", static_cast<uint16_t>(refusing.Port()), "u", "p"),
              Error::CannotConnect);
}

TEST(SessionFaults, StalledDownloadIsCancelledFromAnotherThread)
{
    NyxTest::ScriptedServer server(
        NyxTest::AfterLogin([](NyxTest::ScriptedPeer& peer, const std::string& line) {
            // AfterLogin has already answered USER, PASS and TYPE, so the first line to get here
            // is the request for a data port.
            EXPECT_EQ(line, "EPSV");
            peer.OfferPassiveData();
            // The client is expected to open the data connection before it sends RETR, so the
            // script accepts first and reads the command afterwards.
            if (!peer.AcceptData())
                return;
            EXPECT_EQ(peer.ReadLine(), "RETR stall.bin");
            peer.Send("150 here it comes\r\n");
            // These 13 bytes do not fill the 4096-byte buffer, so Read goes on waiting for more
            // and is still blocked when the cancel arrives.
            peer.SendData("only a little");
            peer.WaitForClose();
        }));
    Session session;
    session.SetPassive(true);
    ASSERT_EQ(session.Connect("127.0.0.1", static_cast<uint16_t>(server.Port()), "u", "p"), Error::None);
    std::unique_ptr<Transfer> transfer;
    ASSERT_EQ(session.OpenRead("stall.bin", TransferType::Binary, transfer), Error::None);
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        transfer->Cancel();
    });
    char buffer[4096];
    size_t got = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transfer->Read(buffer, sizeof buffer, got), Error::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    canceller.join();
    session.Cancel();
}

// The server skips the 150 reply and sends 226 at once. The download must take that as the
// transfer's final reply, return no bytes and not wait for another; the PWD exchange then shows
// that commands and replies still match.
TEST(SessionFaults, FinalReplyWithoutPreliminaryOne)
{
    NyxTest::ScriptedServer server(NyxTest::AfterLogin([](NyxTest::ScriptedPeer& peer, const std::string&) {
        peer.OfferPassiveData();
        if (!peer.AcceptData())
            return;
        EXPECT_EQ(peer.ReadLine(), "RETR empty");
        peer.Send("226 nothing to send\r\n");
        peer.CloseData();
        EXPECT_EQ(peer.ReadLine(), "PWD");
        // Inside the quoted path a doubled quote stands for one, so """ at the end is a literal
        // quote followed by the closing one, and the path reads /with "quote".
        peer.Send("257 \"/with \"\"quote\"\"\" is current\r\n");
        peer.WaitForClose();
    }));
    Session session;
    session.SetPassive(true);
    ASSERT_EQ(session.Connect("127.0.0.1", static_cast<uint16_t>(server.Port()), "u", "p"), Error::None);
    // Starts non-empty so that the check below shows Download cleared it.
    std::string bytes = "x";
    ASSERT_EQ(Download(session, "empty", bytes), Error::None);
    EXPECT_EQ(bytes, "");
    std::string path;
    ASSERT_EQ(session.CurrentDirectory(path), Error::None);
    EXPECT_EQ(path, "/with \"quote\"");
}

} // namespace
