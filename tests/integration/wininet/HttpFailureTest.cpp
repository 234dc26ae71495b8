// How exchanges fail: network errors, bad replies, time-outs, cancellation from another thread, and
// TLS verification (with the error dialog's handler as the only way past it).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <memory>
#include <thread>

#include "HttpServers.h"
#include "WinInetClient.h"

using namespace WinInetTest;
using Clock = std::chrono::steady_clock;

namespace {

using HttpFailure = BehaviourServerSuite;

// Truncates to whole milliseconds. The steady clock never goes backwards, so a change of the
// system time during a test cannot upset the limits checked against this.
long Milliseconds(Clock::time_point since)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST_F(HttpFailure, NothingListeningCannotConnect)
{
    NyxTest::RefusingPort refusing;
    Exchange x = Send("http://127.0.0.1:" + std::to_string(refusing.Port()) + "/");
    EXPECT_FALSE(x.sent);
    EXPECT_EQ(x.error, static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
}

// A listening socket that never accepts and whose queue is full: the kernel drops further
// connection attempts, so a connect can only end by its time-out.
#ifdef _WIN32
// Winsock's names for the same calls (Wine's sockets are the build machine's underneath).
using Socket = SOCKET;
using socklen_t = int;
constexpr Socket NoSocket = INVALID_SOCKET;
// The non-blocking mode is switched on in a second step here, by a non-zero FIONBIO argument,
// where the other branch passes a flag to socket itself.
inline Socket NonBlockingSocket()
{
    Socket s = socket(AF_INET, SOCK_STREAM, 0);
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    return s;
}
// Lets the destructor of Unanswered use one name on both platforms; a Winsock socket has to be
// closed with closesocket.
inline void close(Socket s) { closesocket(s); }
#else
using Socket = int;
constexpr Socket NoSocket = -1;
inline Socket NonBlockingSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0); }
#endif

// An object must outlive the connection attempt it is meant for: once the destructor has closed
// the listener, the port refuses connections instead of leaving them without an answer.
class Unanswered {
  public:
    Unanswered()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so sin_port is 0 and bind picks a free port. getsockname below writes the chosen
        // one back into addr, which then also serves as the fillers' destination.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // The smallest backlog, so that a few connections are enough to fill the queue, which is
        // never emptied because nothing calls accept.
        listen(listener, 0);
        socklen_t length = sizeof addr;
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
        port = ntohs(addr.sin_port);
        // Taken by reference, so that the sockets stay in the array and keep their places in the
        // queue until the destructor closes them.
        for (Socket& fd : fillers) {
            fd = NonBlockingSocket();
            // The result is ignored because a non-blocking connect normally reports that it is
            // still in progress. A blocking one would hang the constructor as soon as the queue is
            // full.
            connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
        // Gives the fillers' handshakes time to complete, so that the queue is full before a test
        // makes its own attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~Unanswered()
    {
        for (Socket fd : fillers)
            close(fd);
        close(listener);
    }
    int port = 0;

  private:
    Socket listener = NoSocket;
    Socket fillers[4] = {NoSocket, NoSocket, NoSocket, NoSocket};
};

TEST_F(HttpFailure, ConnectTimeoutEndsAConnectionNobodyAnswers)
{
    Unanswered peer;
    Exchange x = Open("http://127.0.0.1:" + std::to_string(peer.port) + "/", {}, false);
    DWORD ms = 300;
    // Set between opening and sending, since the time-out has to be in place before the send below
    // starts to connect.
    ASSERT_TRUE(InternetSetOptionW(x.session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms));
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(HttpSendRequestW(x.Request(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    EXPECT_LT(Milliseconds(start), 2000);
}

TEST_F(HttpFailure, AReplyThatIsNoHttpIsAnInvalidResponse)
{
    Exchange x = Send(Url("/garbage"));
    EXPECT_FALSE(x.sent);
    EXPECT_EQ(x.error, static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
}

// A head whose first header line continues nothing is malformed, also when it answers a hop after a
// redirect: the engine's header store must not unfold it into the headers of the answer before.
TEST_F(HttpFailure, AFoldedFirstHeaderLineIsAnInvalidResponseOnEveryHop)
{
#ifdef _WIN32
    GTEST_SKIP() << "Wine's WinINet takes such a head as it comes";
#endif
    // The paths reach the bad head after no, one and two redirects. In the last one the inner
    // query is percent-encoded (%3F for ?, %3D for =), so that it stays part of the outer "to"
    // value: 307 leads to /redirect/302?to=/folded, and that to /folded.
    for (const char* path :
         {"/folded", "/redirect/302?to=/folded", "/redirect/307?to=/redirect/302%3Fto%3D/folded"}) {
        SCOPED_TRACE(path);
        Exchange x = Send(Url(path));
        EXPECT_FALSE(x.sent);
        EXPECT_EQ(x.error, static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
    }
}

TEST_F(HttpFailure, ConnectionDroppedMidBodyFailsTheReadAfterTheBytesThatCame)
{
    Exchange x = Send(Url("/drop/200000"));
    ASSERT_TRUE(x.sent);
    std::string buffer(65536, '\0');
    size_t total = 0;
    DWORD read = 0;
    // Ends on a failed read as well as on a successful one of 0 bytes, which would be a normal end
    // of the body. The error code checked below tells the two apart.
    while (InternetReadFile(x.Request(), buffer.data(), 65536, &read) && read > 0)
        total += read;
    // Saved at once, before the checks below can make calls that replace the thread's last error.
    DWORD error = GetLastError();
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(error == ERROR_INTERNET_CONNECTION_RESET || error == ERROR_INTERNET_CONNECTION_ABORTED)
        << error;
    // Only an upper limit, half of the 200000 in the path, because how much arrives before the
    // connection breaks can vary.
    EXPECT_LE(total, 100000u);
}

TEST_F(HttpFailure, ReceiveTimeoutEndsASlowHeadAndASlowBody)
{
    RequestOptions options;
    options.receiveTimeout = 300;
    Clock::time_point start = Clock::now();
    Exchange head = Send(Url("/slow-head/3000"), options);
    EXPECT_FALSE(head.sent);
    EXPECT_EQ(head.error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    // The limit lies between the time-out of 300 and the delay of 3000 asked of the server, so the
    // test passes only if the time-out ended the wait, not the late reply.
    EXPECT_LT(Milliseconds(start), 2000);

    Exchange body = Send(Url("/slow-body/3000?size=2000"), options);
    ASSERT_TRUE(body.sent);
    char buffer[2000];
    DWORD read = 0;
    // Restarted so that the limit below covers just the two reads and not the exchanges before
    // them.
    start = Clock::now();
    // The first half comes; the wait for the rest exceeds the time-out.
    ASSERT_TRUE(InternetReadFile(body.Request(), buffer, sizeof buffer, &read));
    // The read hands over the 1000 bytes at hand although the buffer has room for 2000, so it is
    // the second read that has to wait.
    EXPECT_EQ(read, 1000u);
    EXPECT_FALSE(InternetReadFile(body.Request(), buffer, sizeof buffer, &read));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    EXPECT_LT(Milliseconds(start), 2000);
}

// Closes the request handle from another thread after `delay` while this thread blocks.
struct Closer {
    // The lambda copies the handle and the delay, so the thread uses nothing of the Closer object
    // or of the caller's variables.
    Closer(HINTERNET handle, std::chrono::milliseconds delay)
        : thread([handle, delay] {
              std::this_thread::sleep_for(delay);
              InternetCloseHandle(handle);
          })
    {
    }
    // Destroying a std::thread that is still joinable ends the program. The join also means that
    // the block around a Closer is left only after the handle has been closed.
    ~Closer() { thread.join(); }
    std::thread thread;
};

TEST_F(HttpFailure, CloseFromAnotherThreadCancelsABlockedSend)
{
    Exchange x = Open(Url("/slow-head/5000"), {}, false);
    HINTERNET request = x.request.release(); // the closer owns it now
    Clock::time_point start = Clock::now();
    {
        Closer closer(request, std::chrono::milliseconds(200));
        EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
        // The last error is kept per thread, so this reads the code set by the send that failed
        // here, whatever the closing thread did.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    }
    // Measured after the join, so it includes the 200 ms delay, yet stays far below the 5000 asked
    // of the server.
    EXPECT_LT(Milliseconds(start), 1000);
}

TEST_F(HttpFailure, CloseFromAnotherThreadCancelsABlockedRead)
{
    Exchange x = Send(Url("/slow-body/5000?size=2000"));
    ASSERT_TRUE(x.sent);
    HINTERNET request = x.request.release();
    char buffer[2000];
    DWORD read = 0;
    Clock::time_point start = Clock::now();
    {
        Closer closer(request, std::chrono::milliseconds(200));
        EXPECT_FALSE(InternetReadFile(request, buffer, sizeof buffer, &read));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    }
    EXPECT_LT(Milliseconds(start), 1000);
    // The handle is gone for good.
    EXPECT_FALSE(InternetReadFile(request, buffer, sizeof buffer, &read));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(HttpFailure, ClosingTheSessionCancelsItsRequests)
{
    Exchange x = Open(Url("/slow-head/5000"), {}, false);
    // Only the session handle is given up. The send still uses the request handle in x, and is
    // cancelled because closing a WinINet handle also closes the handles derived from it.
    HINTERNET session = x.session.release();
    Clock::time_point start = Clock::now();
    {
        Closer closer(session, std::chrono::milliseconds(200));
        EXPECT_FALSE(HttpSendRequestW(x.Request(), nullptr, 0, nullptr, 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    }
    EXPECT_LT(Milliseconds(start), 1000);
}

class Tls : public ::testing::Test {
  protected:
    // The server runs as long as the returned pointer is held, so a test keeps it until its last
    // request. The page is written after construction because its folder comes from the server
    // object.
    static std::unique_ptr<NyxTest::NginxServer> Server(NyxTest::NginxServer::Certificate certificate)
    {
        NyxTest::NginxServer::Options options;
        options.tls = true;
        options.certificate = certificate;
        auto nginx = std::make_unique<NyxTest::NginxServer>(options);
        NyxTest::WriteFileBytes(nginx->Root() + "/hello.txt", "hello over tls");
        return nginx;
    }
};

TEST_F(Tls, TrustedCertificateWorksAndEachFaultHasItsCode)
{
    // Has to stay in scope for the whole loop; without it even the Trusted case would end with
    // ERROR_INTERNET_INVALID_CA, as the next test shows.
    NyxTest::ScopedTestCa trust;
    using Certificate = NyxTest::NginxServer::Certificate;
    struct Case {
        Certificate certificate;
        DWORD error;
    } cases[] = {
        {Certificate::Trusted, 0},
        {Certificate::Untrusted, ERROR_INTERNET_INVALID_CA},
        {Certificate::WrongName, ERROR_INTERNET_SEC_CERT_CN_INVALID},
        {Certificate::Expired, ERROR_INTERNET_SEC_CERT_DATE_INVALID},
    };
    for (const Case& c : cases) {
        auto nginx = Server(c.certificate);
        Exchange x = Send(nginx->Url("/hello.txt"));
        // The certificate's number is printed because the loop would otherwise not say which case
        // failed.
        EXPECT_EQ(x.error, c.error) << static_cast<int>(c.certificate);
        if (c.error == 0) {
            EXPECT_EQ(x.Status(), 200u);
            EXPECT_EQ(x.Body(), "hello over tls");
        }
    }
}

TEST_F(Tls, WithoutTheTestCaEvenTheTrustedCertificateIsRefused)
{
    auto nginx = Server(NyxTest::NginxServer::Certificate::Trusted);
    Exchange x = Send(nginx->Url("/hello.txt"));
    EXPECT_FALSE(x.sent);
    EXPECT_EQ(x.error, static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
}

DWORD CALLBACK AcceptUnknownCa(HWND, HINTERNET request, DWORD error, DWORD, LPVOID*)
{
    // Any other fault, such as an expired certificate or a wrong name, is declined, so this
    // handler lets just the unknown authority pass.
    if (error != ERROR_INTERNET_INVALID_CA)
        return ERROR_CANCELLED;
    DWORD flags = 0, length = sizeof flags;
    InternetQueryOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, &length);
    // Added to the flags just queried, so that those already set on the request are kept when the
    // value is written back.
    flags |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    InternetSetOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    // The handler does not send anything itself; this answer tells the caller to send the same
    // request again.
    return ERROR_INTERNET_FORCE_RETRY;
}

TEST_F(Tls, OnlyTheErrorDialogHandlerCanAcceptAnUnknownAuthority)
{
    auto nginx = Server(NyxTest::NginxServer::Certificate::Untrusted);
    Exchange x = Send(nginx->Url("/hello.txt"));
    ASSERT_EQ(x.error, static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
    const DWORD flags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                        FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;
    // No handler: the dialog says no.
    EXPECT_EQ(InternetErrorDlg(nullptr, x.Request(), x.error, flags, nullptr),
              static_cast<DWORD>(ERROR_CANCELLED));
    WinPortSetInternetErrorDlgHandler(&AcceptUnknownCa);
    DWORD answer = InternetErrorDlg(nullptr, x.Request(), x.error, flags, nullptr);
    // Removed before the answer is checked, because a failing ASSERT leaves the test at once and
    // would keep the handler installed for later tests.
    WinPortSetInternetErrorDlgHandler(nullptr);
    ASSERT_EQ(answer, static_cast<DWORD>(ERROR_INTERNET_FORCE_RETRY));
    // Sent again on the same handle, since that is where the handler set the flag.
    ASSERT_TRUE(HttpSendRequestW(x.Request(), nullptr, 0, nullptr, 0)) << GetLastError();
    EXPECT_EQ(x.Body(), "hello over tls");
    // The relaxed connection is not pooled: a new request is checked again.
    EXPECT_EQ(Send(nginx->Url("/hello.txt")).error, static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
}

TEST_F(Tls, RedirectsMayUpgradeToHttpsButNotDowngrade)
{
    NyxTest::ScopedTestCa trust;
    NyxTest::PythonHttpServer plain;
    NyxTest::NginxServer::Options options;
    options.tls = true;
    // The plain server's address goes into this configuration, so that server has to exist before
    // nginx is constructed.
    options.extraConfig = "location = /down { return 302 " + plain.Url("/status/200") + "; }";
    NyxTest::NginxServer nginx(options);
    NyxTest::WriteFileBytes(nginx.Root() + "/hello.txt", "hello over tls");

    Exchange up = Send(plain.Url("/redirect/302?to=" + nginx.Url("/hello.txt")));
    ASSERT_TRUE(up.sent) << up.error;
    EXPECT_EQ(up.Body(), "hello over tls");

    Exchange down = Send(nginx.Url("/down"));
    // The exchange counts as failed although /down itself was answered, because the redirect to
    // plain HTTP is not followed.
    EXPECT_FALSE(down.sent);
    EXPECT_EQ(down.error, static_cast<DWORD>(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR));
}

} // namespace
