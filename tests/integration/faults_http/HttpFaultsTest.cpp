// Faults between the HTTP client and real servers (nginx, the behaviour server), put there by
// tests/servers/fault_proxy.py: cuts, resets, stalls, trickles, corrupted and oversized bytes. Each
// case checks the platform's error, the state the library is left in, and that what reached the
// caller is exactly what the server sent, as far as it arrived.
#include "HttpRequest.h"
#include "HttpServers.h"

#include <wininet.h>

#include <NyxPath.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace NyxWeb::Http;
using namespace std::chrono_literals;

namespace {

constexpr size_t kFileSize = 300000;

// Bytes the behaviour server's /bytes and /chunked paths send, and that nginx serves as the file.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

NyxStringT<wchar_t> Wide(const std::string& text)
{
    return NyxStringT<wchar_t>(text.c_str());
}

NyxStringT<wchar_t> WinINetText(DWORD code)
{
    return SystemIO::Error::GetMessageW(code, L"WININET.DLL", 0x0400);
}

// What one exchange left behind.
struct Outcome {
    bool answered = false; // GetResponse gave a sent response
    int status = -1;
    bool failed = false; // the response's state at the end
    NyxStringT<wchar_t> message;
    std::string body; // what the cache holds
    std::chrono::milliseconds took{};
};

class HttpFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        nginx = std::make_unique<NyxTest::NginxServer>();
        NyxTest::WriteFileBytes(nginx->Root() + "/file.bin", Pattern(kFileSize));
        NyxTest::NginxServer::Options secure;
        secure.tls = true;
        nginxTls = std::make_unique<NyxTest::NginxServer>(secure);
        behaviour = std::make_unique<NyxTest::PythonHttpServer>();
    }
    static void TearDownTestSuite()
    {
        nginx.reset();
        nginxTls.reset();
        behaviour.reset();
    }

    // A proxy in front of `upstream` with the fault of `args` (fault_proxy.py's options).
    void StartProxy(int upstream, std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--upstream", std::to_string(upstream)});
        proxy.emplace("fault_proxy.py", args);
    }
    NyxStringT<wchar_t> ProxyUrl(const std::string& path, const char* scheme = "http") const
    {
        return Wide(std::string(scheme) + "://127.0.0.1:" + std::to_string(proxy->Port()) + path);
    }

    static Outcome Exchange(Request& request, std::chrono::milliseconds timeout)
    {
        request.SetTimeout(NyxUtils::TimeDelta::FromMilliseconds(timeout.count()));
        Outcome out;
        const auto start = std::chrono::steady_clock::now();
        Response response = request.GetResponse();
        out.answered = static_cast<bool>(response);
        const std::vector<uint8_t>& data = response.GetResponseData();
        out.body.assign(data.begin(), data.end());
        out.status = response.GetStatusCode();
        out.took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        out.failed = response.IsFailed();
        out.message = response.GetErrorMessage();
        return out;
    }
    Outcome Get(const std::string& path, std::chrono::milliseconds timeout = 5s, const char* scheme = "http")
    {
        Request request(ProxyUrl(path, scheme), nullptr);
        return Exchange(request, timeout);
    }

    // The proxy's next connection passes: a new request gets the whole body, so nothing of the
    // broken exchange stayed behind (no pooled connection in a bad state, no leftover bytes).
    void ExpectRecovery(const std::string& path, size_t size)
    {
        const Outcome again = Get(path);
        EXPECT_FALSE(again.failed) << "the request after the fault";
        EXPECT_EQ(again.body, Pattern(size)) << "the request after the fault";
    }

    void ExpectBrokenBody(const std::vector<std::string>& fault, const std::string& path,
                          std::optional<size_t> arrived, size_t whole, DWORD error);
    void ExpectBrokenHead(const std::vector<std::string>& fault, DWORD error);

    static std::unique_ptr<NyxTest::NginxServer> nginx, nginxTls;
    static std::unique_ptr<NyxTest::PythonHttpServer> behaviour;
    std::optional<NyxTest::TestServer> proxy;
};

std::unique_ptr<NyxTest::NginxServer> HttpFaults::nginx, HttpFaults::nginxTls;
std::unique_ptr<NyxTest::PythonHttpServer> HttpFaults::behaviour;

// A connection that breaks in the middle of the body: the caller gets the bytes that came, unchanged
// (all of them when the break is orderly; a reset may drop some that were on their way), and a failed
// response that says why; the status that was answered is not kept as success.
void HttpFaults::ExpectBrokenBody(const std::vector<std::string>& fault, const std::string& path,
                                  std::optional<size_t> arrived, size_t whole, DWORD error)
{
    std::vector<std::string> args = fault;
    args.insert(args.end(), {"--connections", "1"});
    StartProxy(path.starts_with("/file") ? nginx->Port() : behaviour->Port(), args);
    const Outcome out = Get(path);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.message, WinINetText(error));
    EXPECT_EQ(out.status, -1) << "a broken transfer is not a success";
    EXPECT_EQ(out.body, Pattern(whole).substr(0, out.body.size())) << "bytes came changed";
    if (arrived) {
        EXPECT_EQ(out.body.size(), *arrived);
    }
    EXPECT_LT(out.took, 5s);
    ExpectRecovery(path, whole);
}

// Faults before the head is complete: no response, the platform's error, nothing cached.
void HttpFaults::ExpectBrokenHead(const std::vector<std::string>& fault, DWORD error)
{
    std::vector<std::string> args = fault;
    args.insert(args.end(), {"--connections", "1"});
    StartProxy(nginx->Port(), args);
    const Outcome out = Get("/file.bin");
    EXPECT_FALSE(out.answered);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.message, WinINetText(error));
    EXPECT_TRUE(out.body.empty());
    EXPECT_LT(out.took, 5s);
    ExpectRecovery("/file.bin", kFileSize);
}

TEST_F(HttpFaults, BreakInTheBodyKeepsWhatArrivedAndFails)
{
    {
        SCOPED_TRACE("cut");
        ExpectBrokenBody({"--fault", "cut", "--from-body", "--after", "100000"}, "/file.bin", 100000,
                         kFileSize, ERROR_INTERNET_CONNECTION_ABORTED);
    }
    {
        SCOPED_TRACE("reset");
        ExpectBrokenBody({"--fault", "reset", "--from-body", "--after", "100000"}, "/file.bin", std::nullopt,
                         kFileSize, ERROR_INTERNET_CONNECTION_RESET);
    }
}

// A chunked body cut inside a chunk header: "3e8\r\n" + 1000 bytes + "\r\n" pass, then "3e" of the
// next header. The platform hands out the 1000 bytes in a read shorter than asked and reports the
// break on the next read, which the response must make.
TEST_F(HttpFaults, CutInAChunkHeaderKeepsWhatArrivedAndFails)
{
    ExpectBrokenBody({"--fault", "cut", "--from-body", "--after", "1009"}, "/chunked/3000?piece=1000", 1000,
                     3000, ERROR_INTERNET_CONNECTION_ABORTED);
}

TEST_F(HttpFaults, BreakInTheHeadFailsTheSend)
{
    {
        SCOPED_TRACE("cut: a head that ends early is a malformed head");
        ExpectBrokenHead({"--fault", "cut", "--after", "20"}, ERROR_HTTP_INVALID_SERVER_RESPONSE);
    }
    {
        SCOPED_TRACE("reset");
        ExpectBrokenHead({"--fault", "reset", "--after", "20"}, ERROR_INTERNET_CONNECTION_RESET);
    }
    {
        SCOPED_TRACE("corrupted status line");
        ExpectBrokenHead({"--fault", "corrupt", "--after", "0"}, ERROR_HTTP_INVALID_SERVER_RESPONSE);
    }
}

// A header line of 300 000 bytes is a malformed reply, not a client out of memory.
TEST_F(HttpFaults, OversizedHeaderLineIsAnInvalidResponse)
{
    ExpectBrokenHead({"--fault", "inject", "--size", "300000"}, ERROR_HTTP_INVALID_SERVER_RESPONSE);
}

// Slow peers: a delay within the time-out costs nothing; bytes slower than the time-out, a body
// that stops, and a TLS handshake that never comes end with the time-out error, on time, and keep
// what came before.
TEST_F(HttpFaults, SlowPeersEndWithTheTimeout)
{
    StartProxy(nginx->Port(), {"--fault", "delay", "--ms", "200"});
    Outcome out = Get("/file.bin", 3s);
    EXPECT_FALSE(out.failed);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body, Pattern(kFileSize));

    StartProxy(nginx->Port(), {"--fault", "trickle", "--ms", "1500"});
    out = Get("/file.bin", 1s);
    EXPECT_FALSE(out.answered);
    EXPECT_EQ(out.message, WinINetText(ERROR_INTERNET_TIMEOUT));
    EXPECT_LT(out.took, 4s);

    StartProxy(nginx->Port(), {"--fault", "stall", "--from-body", "--after", "5000"});
    out = Get("/file.bin", 1s);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.message, WinINetText(ERROR_INTERNET_TIMEOUT));
    EXPECT_EQ(out.body, Pattern(5000));
    EXPECT_LT(out.took, 4s);

    StartProxy(nginxTls->Port(), {"--fault", "blackhole"});
    NyxTest::ScopedTestCa trust;
    out = Get("/file.bin", 1s, "https");
    EXPECT_FALSE(out.answered);
    EXPECT_EQ(out.message, WinINetText(ERROR_INTERNET_TIMEOUT));
    EXPECT_LT(out.took, 4s);
}

// A byte changed in the body reaches the caller as it came (HTTP carries no check of its own) and
// nothing else moves.
TEST_F(HttpFaults, CorruptedBodyByteArrivesAsSentAndAlone)
{
    StartProxy(nginx->Port(), {"--fault", "corrupt", "--from-body", "--after", "1234"});
    const Outcome out = Get("/file.bin");
    EXPECT_FALSE(out.failed);
    std::string expected = Pattern(kFileSize);
    expected[1234] = static_cast<char>(expected[1234] ^ 0xFF);
    EXPECT_EQ(out.body, expected);
}

// The server resets the connection while the body of a POST is still going out: the send fails with
// the platform's error at once, and the request is left failed.
TEST_F(HttpFaults, ResetDuringTheSendFailsTheSend)
{
    StartProxy(behaviour->Port(), {"--fault", "reset", "--side", "request", "--after", "100000"});
    Request request(ProxyUrl("/echo"), L"POST");
    const std::string body(4 << 20, 'b');
    request.SetRequestBody(body.data(), body.size());
    const Outcome out = Exchange(request, 5s);
    EXPECT_FALSE(out.answered);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.message, WinINetText(ERROR_INTERNET_CONNECTION_RESET));
    EXPECT_LT(out.took, 5s);
}

} // namespace
