// WinINet's FTP functions as the library calls them, against real servers, with the platform's
// error codes, buffer rules, status notifications and cancellation.
#include "FtpServers.h"
#include "ScriptedServer.h"

#include <wininet.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

using NyxTest::FtpServer;

namespace {

using namespace std::chrono_literals;

// Closes what it holds at the end of the scope, unless the test closed it already.
struct Handle {
    HINTERNET h = nullptr;
    Handle(HINTERNET h = nullptr) : h(h) {}
    ~Handle()
    {
        if (h)
            InternetCloseHandle(h);
    }
    // A copy would hold the same handle and both destructors would close it, so copying is ruled
    // out; a new handle goes in by assigning `h` directly.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    operator HINTERNET() const { return h; }
    // The exchange clears `h` before the close runs, so the destructor does not close the handle
    // again, even when this close fails.
    BOOL Close() { return InternetCloseHandle(std::exchange(h, nullptr)); }
};

// Widens each byte on its own with no code page, which is right for ASCII text such as the paths
// and names used here.
std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// Fetches the server's last reply in two calls, the first with no buffer to learn the length, the
// second for the text. Tests read GetLastError() before calling this, because the calls made here
// may change it.
std::string LastResponse()
{
    DWORD error = 0, length = 0;
    InternetGetLastResponseInfoW(&error, nullptr, &length);
    std::wstring text(length, L'\0');
    if (!InternetGetLastResponseInfoW(&error, text.data(), &length))
        return {};
    // The second call stores the length it wrote, so the string is cut to that and carries no
    // terminator or unused tail.
    text.resize(length);
    return std::string(text.begin(), text.end());
}

// Every status notification of a connection, with its information decoded.
struct Recorder {
    struct Event {
        DWORD status;
        std::string info;
        HINTERNET handle;
    };
    std::mutex guard;
    std::vector<Event> events;

    static void CALLBACK Callback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                  DWORD length)
    {
        // The context is the address of a Recorder, passed to InternetConnectW as a number. The
        // Recorder must therefore outlive the connection, whose closing still sends notifications.
        auto* self = reinterpret_cast<Recorder*>(context);
        if (!self) // the session handle's own notifications
            return;
        std::string text;
        if (status == INTERNET_STATUS_RESOLVING_NAME) {
            std::wstring wide(static_cast<const wchar_t*>(info));
            text.assign(wide.begin(), wide.end());
            EXPECT_EQ(length, (wide.size() + 1) * sizeof(wchar_t));
        } else if (status == INTERNET_STATUS_NAME_RESOLVED ||
                   status == INTERNET_STATUS_CONNECTING_TO_SERVER ||
                   status == INTERNET_STATUS_CONNECTED_TO_SERVER) {
            text = static_cast<const char*>(info); // 8-bit text
        } else if (status == INTERNET_STATUS_REQUEST_SENT || status == INTERNET_STATUS_RESPONSE_RECEIVED) {
            DWORD bytes = 0;
            // The information points to a DWORD holding a byte count; it is kept as decimal text
            // so that every event compares as a string.
            std::memcpy(&bytes, info, sizeof bytes);
            text = std::to_string(bytes);
        }
        std::lock_guard lock(self->guard);
        self->events.push_back({status, text, handle});
    }
    std::vector<DWORD> Statuses()
    {
        std::lock_guard lock(guard);
        std::vector<DWORD> out;
        for (auto& e : events)
            out.push_back(e.status);
        return out;
    }
};

// Runs each test against one server in one data connection mode: the tuple holds the server's name
// and whether transfers are passive. Every test starts with a fresh server, a session and a
// logged-in connection.
class WinInetFtp : public testing::TestWithParam<std::tuple<const char*, bool>> {
  protected:
    void SetUp() override
    {
        server =
            std::string(std::get<0>(GetParam())) == "vsftpd" ? FtpServer::Vsftpd() : FtpServer::Pyftpdlib();
        internet.h = InternetOpenW(L"test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        ASSERT_TRUE(internet);
        connection.h = Connect();
        ASSERT_TRUE(connection) << GetLastError() << " " << LastResponse();
    }
    // Also used to log in again after a test has closed the first connection. An empty user or
    // password goes out as null, since null for both asks for the anonymous login. A context of 0
    // means no status notifications for the connection.
    HINTERNET Connect(DWORD_PTR context = 0)
    {
        const std::wstring user = Wide(server->User()), password = Wide(server->Password());
        return InternetConnectW(internet, L"127.0.0.1", static_cast<INTERNET_PORT>(server->Port()),
                                user.empty() ? nullptr : user.c_str(),
                                password.empty() ? nullptr : password.c_str(), INTERNET_SERVICE_FTP,
                                std::get<1>(GetParam()) ? INTERNET_FLAG_PASSIVE : 0, context);
    }
    std::wstring Remote(const std::string& relative) const { return Wide(server->Remote(relative)); }

    // Members are destroyed in reverse order, so the connection closes first, then the session,
    // and the server is still running while they do.
    std::unique_ptr<FtpServer> server;
    Handle internet;
    Handle connection;
};

TEST_P(WinInetFtp, UploadCompletedByClosingTheConnectionThenDownload)
{
    // 2,097,275 bytes: large enough for many writes, and a multiple of neither the write size nor
    // the read size below, so both loops end on a partial piece.
    const std::string bytes = NyxTest::RandomBytes((2 << 20) + 123);
    ASSERT_TRUE(FtpCreateDirectoryW(connection, L"site"));
    // Held as a plain handle because it has to stay open past the closing of its connection and is
    // closed by hand afterwards.
    HINTERNET file = FtpOpenFileW(connection, L"site/a.bin", GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_TRUE(file) << GetLastError();
    // While the file is open, the connection takes no other command.
    wchar_t directory[261];
    DWORD length = 260;
    EXPECT_FALSE(FtpGetCurrentDirectoryW(connection, directory, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FTP_TRANSFER_IN_PROGRESS));
    for (size_t done = 0; done < bytes.size();) {
        // With 4069 bytes a call, the data goes out as 515 full pieces and a last one of 1740
        // bytes.
        DWORD written = 0, piece = static_cast<DWORD>(std::min<size_t>(4069, bytes.size() - done));
        ASSERT_TRUE(InternetWriteFile(file, bytes.data() + done, piece, &written));
        ASSERT_EQ(written, piece);
        done += written;
    }
    // The library's way: close the connection, not the file; the upload must still be whole.
    ASSERT_TRUE(connection.Close());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary strings of 2 MiB.
    // The file is read straight from the server's folder, with no FTP download in between.
    EXPECT_TRUE(NyxTest::ReadFileBytes(server->Local("site/a.bin")) == bytes);
    DWORD ignored = 0;
    // Closing the connection ends the use of the file handle but does not free it: a write now
    // fails, yet the handle still has to be closed, and that close succeeds.
    EXPECT_FALSE(InternetWriteFile(file, "x", 1, &ignored));
    EXPECT_TRUE(InternetCloseHandle(file));

    connection.h = Connect();
    ASSERT_TRUE(connection);
    // This is a new login, so the file is named by its full remote path instead of one relative to
    // the current directory.
    Handle download(
        FtpOpenFileW(connection, Remote("site/a.bin").c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0));
    ASSERT_TRUE(download);
    std::string back;
    std::vector<char> buffer(65536);
    for (;;) {
        DWORD read = 1;
        ASSERT_TRUE(InternetReadFile(download, buffer.data(), static_cast<DWORD>(buffer.size()), &read));
        back.append(buffer.data(), read);
        // The data fills the 65536-byte buffer 32 times and leaves 123 bytes. A size that was an
        // exact multiple would end with a read of 0, which is short as well. The extra read checks
        // that the end is reported as success with no bytes.
        if (read < buffer.size()) { // a short read is the end
            ASSERT_TRUE(InternetReadFile(download, buffer.data(), 1, &read));
            EXPECT_EQ(read, 0u);
            break;
        }
    }
    EXPECT_TRUE(back == bytes);
    // The download has to be closed first, since the connection refuses the directory query while
    // a transfer is open.
    ASSERT_TRUE(download.Close());
    EXPECT_TRUE(FtpGetCurrentDirectoryW(connection, directory, &length));
}

TEST_P(WinInetFtp, CurrentDirectoryBufferRules)
{
    const std::wstring home = Wide(server->LoginDirectory());
    wchar_t buffer[300];
    // On failure the length becomes the size needed with the terminator, on success the size
    // written without it. For a home of "/", a length of 1 fails and becomes 2, and the next call
    // succeeds and sets it back to 1.
    DWORD length = static_cast<DWORD>(home.size()); // no room for the terminator
    EXPECT_FALSE(FtpGetCurrentDirectoryW(connection, buffer, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, home.size() + 1);
    // Passes on the length the failed call left, which proves that the reported size is enough.
    ASSERT_TRUE(FtpGetCurrentDirectoryW(connection, buffer, &length));
    EXPECT_EQ(length, home.size());
    EXPECT_EQ(std::wstring(buffer), home);

    ASSERT_TRUE(FtpCreateDirectoryW(connection, L"sub"));
    ASSERT_TRUE(FtpSetCurrentDirectoryW(connection, L"sub"));
    length = 300;
    ASSERT_TRUE(FtpGetCurrentDirectoryW(connection, buffer, &length));
    // The directory was set by a relative name but is reported as a full path.
    EXPECT_EQ(std::wstring(buffer), Remote("sub"));
}

TEST_P(WinInetFtp, RefusedCommandsGiveTheServersReply)
{
    EXPECT_FALSE(FtpSetCurrentDirectoryW(connection, L"missing"));
    // The extended error says that the server itself refused, and that its reply can be fetched as
    // text.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_EQ(LastResponse().substr(0, 4), "550 ");
    EXPECT_FALSE(FtpOpenFileW(connection, L"missing.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_EQ(LastResponse().substr(0, 3), "550");
    // Arguments that must not go out at all.
    EXPECT_FALSE(FtpCreateDirectoryW(connection, L"a\r\nDELE b"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(
        FtpOpenFileW(connection, L"a.bin", GENERIC_READ | GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    wchar_t buffer[300];
    DWORD length = 300;
    // A command that still succeeds shows that none of the refusals, the failed open included,
    // left the connection closed or busy with a transfer.
    EXPECT_TRUE(FtpGetCurrentDirectoryW(connection, buffer, &length));
}

TEST_P(WinInetFtp, FindListsSizesAndKinds)
{
    ASSERT_TRUE(FtpCreateDirectoryW(connection, L"w"));
    ASSERT_TRUE(FtpCreateDirectoryW(connection, L"w/img"));
    NyxTest::WriteFileBytes(server->Local("w/a.htm"), std::string(4069, 'a'));
    NyxTest::WriteFileBytes(server->Local("w/b.txt"), "bb");

    WIN32_FIND_DATAW data{};
    // The first entry arrives with the search handle itself, which is why the loop below stores
    // `data` before it asks for the next one.
    Handle find(FtpFindFirstFileW(connection, L"w", &data, INTERNET_FLAG_RELOAD, 0));
    ASSERT_TRUE(find) << GetLastError();
    std::map<std::wstring, WIN32_FIND_DATAW> found;
    do
        found[data.cFileName] = data;
    while (InternetFindNextFileW(find, &data));
    // The loop ends on any failure; this code tells the end of the list from a listing that broke
    // off.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    // The entries are a.htm, b.txt and img; "." or ".." showing up in the list would break the
    // count.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[L"a.htm"].nFileSizeLow, 4069u);
    EXPECT_EQ(found[L"a.htm"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(found[L"img"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // One search per connection; other commands go on meanwhile.
    EXPECT_FALSE(FtpFindFirstFileW(connection, L"w", &data, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FTP_TRANSFER_IN_PROGRESS));
    EXPECT_TRUE(FtpCreateDirectoryW(connection, L"w/more"));
    // The search has to be closed before the next one, or that one would be refused like the
    // second search above.
    ASSERT_TRUE(find.Close());

    // A path that names a file gives a list of one entry, with the bare file name and not the
    // path.
    Handle one(FtpFindFirstFileW(connection, Remote("w/a.htm").c_str(), &data, INTERNET_FLAG_RAW_DATA, 0));
    ASSERT_TRUE(one);
    EXPECT_EQ(std::wstring(data.cFileName), L"a.htm");
    EXPECT_EQ(data.nFileSizeLow, 4069u);
    EXPECT_FALSE(InternetFindNextFileW(one, &data));
    ASSERT_TRUE(one.Close());

    // The wildcard applies to the last part of the path: of a.htm, b.txt, img and more, only b.txt
    // matches.
    Handle pattern(FtpFindFirstFileW(connection, L"w/*.txt", &data, 0, 0));
    ASSERT_TRUE(pattern);
    EXPECT_EQ(std::wstring(data.cFileName), L"b.txt");
    ASSERT_TRUE(pattern.Close());

    EXPECT_FALSE(FtpFindFirstFileW(connection, L"w/none*", &data, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    // A missing directory gives the same error as a pattern without matches, so a caller can't
    // tell the two apart by the code.
    EXPECT_FALSE(FtpFindFirstFileW(connection, L"nowhere", &data, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
}

// Two servers times two modes give four runs of each test, named like "pyftpdlib_passive".
// GoogleTest accepts only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Servers, WinInetFtp,
                         testing::Combine(testing::Values("pyftpdlib", "vsftpd"), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_passive" : "_active");
                         });

// Opens the session alone, because these tests each need their own server, login or callback for
// the connection itself.
class WinInetFtpConnect : public testing::Test {
  protected:
    void SetUp() override
    {
        internet.h = InternetOpenW(L"test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        ASSERT_TRUE(internet);
    }
    Handle internet;
};

TEST_F(WinInetFtpConnect, LoginFailuresAndBadArguments)
{
    auto server = FtpServer::Pyftpdlib();
    const auto port = static_cast<INTERNET_PORT>(server->Port());
    NyxTest::RefusingPort refusing;
    // Each row is one login attempt and the error it must give. Rows with the invalid parameter
    // error hold a password without a user, and a user name whose line break would start a second
    // command.
    const struct {
        const wchar_t* user;
        const wchar_t* password;
        INTERNET_PORT port;
        DWORD error;
    } cases[] = {
        {L"nyx", L"wrong-pw", port, ERROR_INTERNET_LOGIN_FAILURE},
        {nullptr, nullptr, port, ERROR_INTERNET_LOGIN_FAILURE}, // no anonymous login on this server
        {nullptr, L"s3cr3t-pw", port, ERROR_INVALID_PARAMETER},
        {L"nyx\r\nSITE x", L"s3cr3t-pw", port, ERROR_INVALID_PARAMETER},
        {L"nyx", L"s3cr3t-pw", static_cast<INTERNET_PORT>(refusing.Port()),
         ERROR_INTERNET_CANNOT_CONNECT},
    };
    for (const auto& c : cases) {
        // Clears the code left by the previous row, so that a call which fails without setting an
        // error is noticed.
        SetLastError(0);
        EXPECT_FALSE(
            InternetConnectW(internet, L"127.0.0.1", c.port, c.user, c.password, INTERNET_SERVICE_FTP, 0, 0));
        EXPECT_EQ(GetLastError(), c.error) << (c.user ? "user" : "null user");
        // The text kept for the caller must not repeat the password that was sent.
        EXPECT_EQ(LastResponse().find("wrong-pw"), std::string::npos);
    }
    // The same session and server accept a correct login after all the failures, so those errors
    // came from the arguments and not from the setup.
    Handle ok(
        InternetConnectW(internet, L"127.0.0.1", port, L"nyx", L"s3cr3t-pw", INTERNET_SERVICE_FTP, 0, 0));
    EXPECT_TRUE(ok);
}

TEST_F(WinInetFtpConnect, AnonymousWhenNoUserIsGiven)
{
    // This server admits anonymous users, unlike the one in the test above, where the same null
    // user and password fail to log in.
    auto server = FtpServer::Vsftpd();
    Handle connection(InternetConnectW(internet, L"127.0.0.1", static_cast<INTERNET_PORT>(server->Port()),
                                       nullptr, nullptr, INTERNET_SERVICE_FTP, 0, 0));
    EXPECT_TRUE(connection) << GetLastError() << LastResponse();
}

TEST_F(WinInetFtpConnect, StatusNotificationsInOrderWithTheirInformation)
{
    auto server = FtpServer::Pyftpdlib();
    // Declared before the connection so that it is destroyed after it; the callback writes to it
    // until the connection's handle is gone.
    Recorder recorder;
    // Set on the session before connecting, because handles made from it take over its callback
    // and the first notifications arrive during InternetConnectW.
    InternetSetStatusCallbackW(internet, &Recorder::Callback);
    Handle connection(InternetConnectW(internet, L"127.0.0.1", static_cast<INTERNET_PORT>(server->Port()),
                                       L"nyx", L"s3cr3t-pw", INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE,
                                       reinterpret_cast<DWORD_PTR>(&recorder)));
    ASSERT_TRUE(connection);
    {
        // The callback locks the same mutex, which is not recursive, so this lock ends with its
        // block, before the connection is closed below.
        std::lock_guard lock(recorder.guard);
        const std::vector<std::pair<DWORD, std::string>> start = {
            {INTERNET_STATUS_HANDLE_CREATED, ""},
            {INTERNET_STATUS_RESOLVING_NAME, "127.0.0.1"},
            {INTERNET_STATUS_NAME_RESOLVED, "127.0.0.1"},
            {INTERNET_STATUS_CONNECTING_TO_SERVER, "127.0.0.1"},
            {INTERNET_STATUS_CONNECTED_TO_SERVER, "127.0.0.1"},
            {INTERNET_STATUS_RECEIVING_RESPONSE, ""}, // the greeting
        };
        // Stops the test here if there are too few events, since the lines below index up to and
        // including start.size().
        ASSERT_GT(recorder.events.size(), start.size());
        for (size_t i = 0; i < start.size(); ++i) {
            EXPECT_EQ(recorder.events[i].status, start[i].first) << i;
            EXPECT_EQ(recorder.events[i].info, start[i].second) << i;
        }
        EXPECT_EQ(recorder.events[start.size()].status,
                  static_cast<DWORD>(INTERNET_STATUS_RESPONSE_RECEIVED));
        EXPECT_GT(std::stoi(recorder.events[start.size()].info), 4);
        // Then USER and PASS: each a sending, sent, receiving, received round.
        std::vector<DWORD> rest;
        // Indexes 0 to 5 are the start and 6 is the greeting's arrival, so the two command rounds
        // are events 7 to 14.
        for (size_t i = start.size() + 1; i < recorder.events.size(); ++i)
            rest.push_back(recorder.events[i].status);
        const std::vector<DWORD> round = {INTERNET_STATUS_SENDING_REQUEST, INTERNET_STATUS_REQUEST_SENT,
                                          INTERNET_STATUS_RECEIVING_RESPONSE,
                                          INTERNET_STATUS_RESPONSE_RECEIVED};
        std::vector<DWORD> twoRounds = round;
        twoRounds.insert(twoRounds.end(), round.begin(), round.end());
        EXPECT_EQ(rest, twoRounds);
        // Event 7 announces the sending of USER and event 8 reports it sent, with the byte count:
        // 4 + 1 + 3 + 2 = 10.
        EXPECT_EQ(recorder.events[start.size() + 2].info, "10"); // "USER nyx\r\n"
        // Emptied so that the check after the close sees only the notifications of closing.
        recorder.events.clear();
    }
    ASSERT_TRUE(connection.Close());
    // The list has no sending or receiving in it, so closing must not report a command round of
    // its own, such as one for QUIT.
    const std::vector<DWORD> closing = {INTERNET_STATUS_CLOSING_CONNECTION, INTERNET_STATUS_CONNECTION_CLOSED,
                                        INTERNET_STATUS_HANDLE_CLOSING};
    EXPECT_EQ(recorder.Statuses(), closing);
}

TEST_F(WinInetFtpConnect, SilentServerTimesOut)
{
    // Accepts the connection but sends no greeting, so the client is left waiting for its first
    // reply.
    NyxTest::ScriptedServer silent([](NyxTest::ScriptedPeer& peer) { peer.WaitForClose(); });
    DWORD timeout = 300;
    // Set on the session, from which the connection made next takes it; the value is in
    // milliseconds.
    ASSERT_TRUE(InternetSetOptionW(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(InternetConnectW(internet, L"127.0.0.1", static_cast<INTERNET_PORT>(silent.Port()), L"u",
                                  L"p", INTERNET_SERVICE_FTP, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    // Ten times the timeout: room for a slow machine, yet short enough to show that the set value
    // was used and not a longer default.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// A transfer whose data connection stalls, as the library's workers meet it: the host closes the
// connection and then the session from its own thread, and the blocked call ends at once.
struct Stall {
    // True for a transfer that blocks in InternetWriteFile, false for one that blocks in
    // InternetReadFile.
    bool upload;
    // True when the host closes just the file handle, leaving the connection and the session open.
    bool closeFileOnly;
};

class WinInetFtpCancel : public testing::TestWithParam<Stall> {};

TEST_P(WinInetFtpCancel, CloseFromAnotherThreadEndsTheBlockedCall)
{
    const Stall stall = GetParam();
    NyxTest::ScriptedServer server(NyxTest::AfterLogin([&](NyxTest::ScriptedPeer& peer, const std::string&) {
        // The data connection is accepted before the command is read, so the script counts on a
        // client that connects first; one that waited for the 150 reply before connecting would
        // not get it.
        peer.OfferPassiveData();
        if (!peer.AcceptData())
            return;
        peer.ReadLine(); // RETR or STOR
        peer.Send("150 go\r\n");
        if (!stall.upload)
            peer.SendData("a little, then nothing");
        peer.WaitForClose(); // reads nothing from the data connection: an upload fills up and blocks
    }));
    Handle internet(InternetOpenW(L"test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    Handle connection(InternetConnectW(internet, L"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()),
                                       L"u", L"p", INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0));
    ASSERT_TRUE(connection);
    Handle file(FtpOpenFileW(connection, L"stall.bin", stall.upload ? GENERIC_WRITE : GENERIC_READ,
                             FTP_TRANSFER_TYPE_BINARY, 0));
    ASSERT_TRUE(file);

    // The host closes by value, as a host holds its handles; the worker thread keeps using them.
    const HINTERNET handles[3] = {file, connection, internet};
    // Written by the host thread and read here only after the join, so it needs no lock.
    std::chrono::steady_clock::time_point closedAt;
    std::thread host([&] {
        // Gives the main thread time to get into the call that blocks before the handles are
        // closed.
        std::this_thread::sleep_for(300ms);
        closedAt = std::chrono::steady_clock::now();
        // Runs over index 0 alone, the file, or over 1 and 2, the connection and then the session.
        for (int i = stall.closeFileOnly ? 0 : 1; i < (stall.closeFileOnly ? 1 : 3); ++i)
            EXPECT_TRUE(InternetCloseHandle(handles[i]));
    });
    BOOL ok = TRUE;
    DWORD error = 0;
    std::vector<char> buffer(1 << 20);
    // The first calls may succeed while buffers still take or hold data, so the loop goes on until
    // one fails. The cap of 1000 calls keeps a transfer that does not stall from running forever.
    for (int i = 0; ok && i < 1000; ++i) {
        DWORD done = 0;
        ok = stall.upload ? InternetWriteFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &done)
                          : InternetReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &done);
        // Taken right after the call, before anything else on this thread can change it.
        error = GetLastError();
    }
    // Taken before the join, so it marks the end of the blocked call and not that of the host
    // thread.
    const auto endedAt = std::chrono::steady_clock::now();
    host.join();
    // Forgets the handles the host has closed, so their destructors do not close them twice. The
    // others are still closed at the end of the scope, such as the file when the host closed the
    // connection and the session.
    for (Handle* closed : {&file, &connection, &internet})
        if (closed == &file ? stall.closeFileOnly : !stall.closeFileOnly)
            closed->h = nullptr;
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    // Counted from just before the first close, so the limit covers the closing as well as the
    // return of the blocked call.
    EXPECT_LT(endedAt - closedAt, 1s);
}

INSTANTIATE_TEST_SUITE_P(Stalls, WinInetFtpCancel,
                         testing::Values(Stall{false, false}, Stall{true, false}, Stall{false, true},
                                         Stall{true, true}),
                         [](const auto& info) {
                             // Stall{true, false}, for example, is named
                             // "upload_closing_the_connection".
                             return std::string(info.param.upload ? "upload" : "download") +
                                    (info.param.closeFileOnly ? "_closing_the_file"
                                                              : "_closing_the_connection");
                         });

} // namespace
