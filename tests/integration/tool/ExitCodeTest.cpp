// The exit status of each failure class, the same numbers as curl's where curl has the class:
// failing servers and inputs, each with the status a script would test for.
#include "HttpServers.h"
#include "TestServer.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NyxTest::ProcessResult;
using NyxTest::Tool;

namespace {

struct ExitCase {
    std::vector<std::string> args;
    int exit;
    const char* inErr; // expected in the one line on standard error
};

void ExpectExits(const std::vector<ExitCase>& cases)
{
    for (const auto& c : cases) {
        std::string what;
        for (const auto& arg : c.args)
            what += arg + " ";
        ProcessResult r = Tool(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << what << "\n" << r.err;
    }
}

} // namespace

TEST(ToolExitCodes, OneStatusPerFailureClass)
{
    NyxTest::PythonHttpServer http;
    NyxTest::TempDir dir;
    NyxTest::TestServer service{"webservice_server.py", {dir.Path()}};
    NyxTest::RefusingPort refusing;
    std::string refused = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/";
    std::string json = "http://127.0.0.1:" + std::to_string(service.Port()) + "/json/";
    ExpectExits({
        {{"get", http.Url("/bytes/1"), "--bogus"}, 2, "unknown option"},
        {{"get", "not a url"}, 3, "not an http:// or https:// URL"},
        {{"post", "ftp://127.0.0.1/x", "--text", "t"}, 3, "not an http:// or https:// URL"},
        {{"ftp", "get", "ftp://127.0.0.1:1/a%0Ab", dir.File("x")}, 3, "line break"},
        {{"ws", "wss://127.0.0.1:8443/"}, 3, "port 443"},
        {{"get", refused}, 7, "connect"},
        {{"head", refused}, 7, "connect"},
        {{"resolve", refused}, 7, "connect"},
        {{"json", refused}, 7, "connect"},
        {{"json", json + "400text"}, 22, ""},
        {{"json", json + "ok", "--max-time", "soon"}, 2, "needs seconds"},
        {{"get", http.Url("/status/500"), "--fail"}, 22, "HTTP 500"},
        {{"head", http.Url("/status/404"), "-f"}, 22, "HTTP 404"},
        {{"post", http.Url("/status/403"), "--text", "t", "--fail"}, 22, "HTTP 403"},
        {{"get", http.Url("/bytes/10"), "-o", dir.File("no/such/folder/file")}, 23, "cannot create"},
        {{"get", http.Url("/bytes/10"), "-D", dir.File("no/such/folder/head")}, 23, "cannot create"},
        {{"post", http.Url("/echo"), "--data-file", dir.File("absent")}, 26, "cannot read"},
        {{"post", http.Url("/echo"), "-F", "f=@" + dir.File("absent")}, 26, "cannot read"},
        {{"get", http.Url("/loop")}, 47, "more than 20 redirects"},
        {{"json", http.Url("/bytes/10")}, 8, "The document is empty"},
    });
}

TEST(ToolExitCodes, BrokenRepliesAreEightAndFiftySix)
{
    NyxTest::PythonHttpServer http;
    ExpectExits({
        {{"get", http.Url("/garbage")}, 8, "invalid or unrecognized response"},
        {{"head", http.Url("/garbage")}, 8, "invalid or unrecognized response"},
        {{"get", http.Url("/drop/100000"), "-o", "/dev/null"}, 56, ""},
    });
}

// The platform's own time-outs and cancels: Wine's WinINet honours neither the receive time-out nor
// a close from another thread, so these stay on POSIX.
TEST(ToolExitCodes, TimeOutsAreTwentyEight)
{
    NyxTest::PythonHttpServer http;
    ExpectExits({
        {{"get", http.Url("/slow-head/5000"), "--timeout", "0.3"}, 28, "timed out"},
        {{"get", http.Url("/slow-head/5000"), "--max-time", "0.3"},
         28,
         "timed out after 300 ms (--max-time)"},
        {{"get", http.Url("/slow-body/5000?size=100000"), "--max-time", "0.5", "-o", "/dev/null"},
         28,
         "(--max-time)"},
        {{"json", http.Url("/slow-head/5000"), "-m", "0.3"}, 28, "(--max-time)"},
    });
}

#ifdef _WIN32
// The platform trusts only the system store: the options are refused rather than ignored.
TEST(ToolExitCodes, CaOptionsAreRefusedOnWindows)
{
    ExpectExits({
        {{"get", "https://127.0.0.1:1/", "--cacert", "ca.pem"}, 4, "not available in the Windows build"},
        {{"ws", "wss://127.0.0.1/", "--capath", "certs"}, 4, "not available in the Windows build"},
    });
}
#else
// TLS failures, against nginx with certificates of the test's throwaway CA; --cacert is the only
// trust the tool is given, so the system store plays no part.
TEST(ToolExitCodes, TlsFailuresAreSixtyOrThirtyFive)
{
    using Certificate = NyxTest::NginxServer::Certificate;
    const std::string ca = NyxTest::TestCertificates().CaFile();
    auto server = [](Certificate certificate) {
        NyxTest::NginxServer::Options options;
        options.tls = true;
        options.certificate = certificate;
        return options;
    };
    NyxTest::NginxServer trusted(server(Certificate::Trusted)), wrongName(server(Certificate::WrongName)),
        expired(server(Certificate::Expired)), untrusted(server(Certificate::Untrusted));
    NyxTest::WriteFileBytes(trusted.Root() + "/a.txt", "hello");
    NyxTest::PythonHttpServer plain;
    std::string plainAsTls = "https://127.0.0.1:" + std::to_string(plain.Port()) + "/";

    ProcessResult ok = Tool({"get", trusted.Url("/a.txt"), "--cacert", ca});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, "hello");
    NyxTest::TempDir hashed;
    ProcessResult rehash = NyxTest::RunProcess(
        {"/bin/sh", "-c",
         "cp '" + ca + "' '" + hashed.Path() + "/ca.pem' && openssl rehash '" + hashed.Path() + "'"});
    ASSERT_EQ(rehash.exitCode, 0) << rehash.err;
    ProcessResult byFolder = Tool({"get", trusted.Url("/a.txt"), "--capath", hashed.Path()});
    EXPECT_EQ(byFolder.exitCode, 0) << byFolder.err;

    NyxTest::TempDir empty;
    // The download worker's WinINet requests take the same store.
    ProcessResult update = Tool({"update", trusted.Url("/a.txt"), empty.File("a.txt"), "--cacert", ca});
    EXPECT_EQ(update.exitCode, 0) << update.out << update.err;
    EXPECT_EQ(NyxTest::ReadFileBytes(empty.File("a.txt")), "hello");
    EXPECT_NE(Tool({"update", untrusted.Url("/a.txt"), empty.File("b.txt"), "--cacert", ca}).exitCode, 0);
    ExpectExits({
        {{"get", trusted.Url("/a.txt"), "--capath", empty.Path()}, 60, ""},
        {{"get", wrongName.Url("/a.txt"), "--cacert", ca}, 60, ""},
        {{"get", expired.Url("/a.txt"), "--cacert", ca}, 60, ""},
        {{"get", untrusted.Url("/a.txt"), "--cacert", ca}, 60, ""},
        {{"json", untrusted.Url("/a.txt"), "--cacert", ca}, 60, ""},
        {{"get", plainAsTls, "--cacert", ca}, 35, ""},
        {{"get", trusted.Url("/a.txt"), "--cacert", empty.File("none.pem")}, 26, "cannot read the CA file"},
        {{"get", trusted.Url("/a.txt"), "--capath", empty.File("none")}, 26, "is not a folder"},
    });
}
#endif
