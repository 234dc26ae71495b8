// IPv6 literal hosts end to end: the tool (and so the library and the platform layer under it)
// against nginx, the WebSocket server and the FTP server listening on ::1 only.
#include "HttpServers.h"
#include "RunProcess.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NyxTest::ProcessResult;

namespace {

// `args` is a copy, so putting the tool's path in front leaves the caller's vector as it was.
// `input` becomes standard input and comes before `env`, so a call that sets only the environment
// passes `{}` for it.
ProcessResult Tool(std::vector<std::string> args, const std::string& input = {},
                   std::vector<std::string> env = {})
{
    args.insert(args.begin(), NyxTest::ToolPath());
    return NyxTest::RunProcess(args, input, env);
}

struct Ipv6Tool : ::testing::Test {
    void SetUp() override
    {
        // A skip in `SetUp` keeps GoogleTest from running the test body, so no server is started
        // on an address the machine lacks.
        if (!NyxTest::HasIpv6Loopback())
            GTEST_SKIP() << "this machine's loopback has no IPv6 address ::1";
    }
};

// The port as text, ready to be put into a URL.
std::string Port(const NyxTest::TestServer& server)
{
    return std::to_string(server.Port());
}

} // namespace

TEST_F(Ipv6Tool, HttpAndHttpsGetAndTheNetworkUpdate)
{
    // Made before the loop and kept until the test ends, so it is in place for the round that uses
    // TLS.
    NyxTest::ScopedTestCa trust;
    for (bool tls : {false, true}) {
        NyxTest::NginxServer::Options options;
        options.tls = tls;
        options.address = "::1";
        NyxTest::NginxServer nginx(options);
        NyxTest::WriteFileBytes(nginx.Root() + "/a.txt", "over six");
        // Makes sure the URL really holds the bracketed address; with a host name in it, the
        // checks below would say nothing about IPv6 literals.
        ASSERT_EQ(nginx.Url("/a.txt").find(tls ? "https://[::1]:" : "http://[::1]:"), 0u);

        ProcessResult get = Tool({"get", nginx.Url("/a.txt")});
        EXPECT_EQ(get.exitCode, 0) << get.err;
        EXPECT_EQ(get.out, "over six");

        // A new folder for each round: a copy left by the HTTP round could otherwise pass for the
        // result of the HTTPS one.
        NyxTest::TempDir dir;
        ProcessResult update = Tool({"update", nginx.Url("/a.txt"), dir.File("a.txt")});
        EXPECT_EQ(update.exitCode, 0) << update.err;
        EXPECT_EQ(NyxTest::ReadFileBytes(dir.File("a.txt")), "over six");
    }
}

TEST_F(Ipv6Tool, AZoneIsParsedAndTheLoopbackReachedThroughIt)
{
    NyxTest::NginxServer::Options options;
    options.address = "::1";
    // nginx answers /host with the Host header just as it came in, which shows what the client
    // told the server.
    options.extraConfig = "location = /host { return 200 \"$http_host\"; }";
    NyxTest::NginxServer nginx(options);
    NyxTest::WriteFileBytes(nginx.Root() + "/z.txt", "zoned");
    const std::string port = std::to_string(nginx.Port());
    // In a URL the percent sign before a zone is properly written %25, so "[::1%25lo]" means zone
    // `lo`, the loopback interface on Linux. The bare "%lo" has to work as well.
    for (const char* host : {"[::1%25lo]", "[::1%lo]"}) {
        ProcessResult get = Tool({"get", std::string("http://") + host + ":" + port + "/z.txt"});
        EXPECT_EQ(get.exitCode, 0) << host << ": " << get.err;
        EXPECT_EQ(get.out, "zoned") << host;
    }
    // The zone means something only here: the server is not told it.
    ProcessResult told = Tool({"get", "http://[::1%25lo]:" + port + "/host"});
    // The brackets and the port stay in the header; only "%25lo" is gone from it.
    EXPECT_EQ(told.out, "[::1]:" + port) << told.err;
    // The network update splits its URL on its own (InternetCrackUrlW) and reaches the same server.
    NyxTest::TempDir dir;
    ProcessResult update = Tool({"update", "http://[::1%25lo]:" + port + "/z.txt", dir.File("z.txt")});
    EXPECT_EQ(update.exitCode, 0) << update.err;
    EXPECT_EQ(NyxTest::ReadFileBytes(dir.File("z.txt")), "zoned");
    // A zone must name something: "%25" alone is no zone.
    ProcessResult empty = Tool({"get", "http://[::1%25]:" + port + "/z.txt"});
    // Exit code 3 marks a URL that was refused, the same code as for the international host names
    // further down.
    EXPECT_EQ(empty.exitCode, 3) << "a malformed URL";
    EXPECT_TRUE(empty.out.empty());
}

// (The client speaks TLS on port 443 only, which a test cannot take, so wss is not tried here.)
TEST_F(Ipv6Tool, WebSocket)
{
    // The server is told to listen on ::1, so an IPv4 connection could not make this test pass.
    NyxTest::TestServer ws("ws_server.py", {"--host", "::1"});
    for (const char* host : {"[::1]", "[::1%25lo]"}) {
        // Each line of standard input is one message. The first comes back unchanged; "!burst 2"
        // makes the server send two of its own, m0 and m1.
        ProcessResult r =
            Tool({"ws", std::string("ws://") + host + ":" + Port(ws) + "/echo"}, "hello six\n!burst 2\n");
        EXPECT_EQ(r.exitCode, 0) << host << ": " << r.err;
        EXPECT_EQ(r.out, "hello six\nm0\nm1\n") << host << ": " << r.err;
        // Status lines go to standard error, which keeps standard output to the messages alone.
        EXPECT_EQ(r.err.find("nyxweb: connected\n"), 0u) << host << ": " << r.err;
    }
}

TEST_F(Ipv6Tool, FtpPutAndGet)
{
    // `home` is the folder the server serves and `local` the client's side. Both are declared
    // before the server and so are removed after it.
    NyxTest::TempDir home, local;
    NyxTest::TestServer ftp("ftp_server.py", {"--home", home.Path(), "--host", "::1"});
    // The URL carries only the user; the password is passed in the environment.
    const std::string base = "ftp://user@[::1]:" + Port(ftp);
    const std::vector<std::string> env = {"NYXWEB_FTP_PASSWORD=secret"};
    NyxTest::WriteFileBytes(local.File("up.bin"), std::string(100000, 'v'));

    ProcessResult put = Tool({"ftp", "put", base + "/up.bin", local.File("up.bin")}, {}, env);
    EXPECT_EQ(put.exitCode, 0) << put.err;
    EXPECT_EQ(NyxTest::ReadFileBytes(home.File("up.bin")), std::string(100000, 'v'));
    // The download uses the zoned spelling and another file name, so the comparison below reads
    // what was fetched and not the file that was uploaded.
    ProcessResult get = Tool(
        {"ftp", "get", "ftp://user@[::1%25lo]:" + Port(ftp) + "/up.bin", local.File("down.bin")}, {}, env);
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(NyxTest::ReadFileBytes(local.File("down.bin")), std::string(100000, 'v'));
}

// Needs no IPv6, so it is a plain test outside the fixture and runs where the others are skipped.
TEST(HostNames, PercentEncodedNamesAreDecodedAndInternationalOnesRefused)
{
    NyxTest::PythonHttpServer http;
    ProcessResult encoded = Tool({"get", "http://127.0.0.%31:" + std::to_string(http.Port()) + "/bytes/3"});
    EXPECT_EQ(encoded.exitCode, 0) << encoded.err;
    EXPECT_EQ(encoded.out.size(), 3u);
    // The same name twice, as raw UTF-8 and percent-encoded. The first literal is split because a
    // hex escape takes all the hex digits that follow: unsplit, the "c" of "cher" would become
    // part of \xBC.
    for (const char* host : {"b\xC3\xBC"
                             "cher.example",
                             "b%C3%BCcher.example"}) {
        ProcessResult r = Tool({"get", std::string("http://") + host + "/"});
        EXPECT_EQ(r.exitCode, 3) << host << ": a malformed URL";
        // Compared as a whole, so no second message may follow the first.
        EXPECT_EQ(r.err, "nyxweb: The URL is invalid\n") << host;
    }
}
