// The nyxweb tool end to end: exit codes, standard output and one-line errors, against local servers.
#include "HttpServers.h"
#include "TestServer.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

using NyxTest::OneLine;
using NyxTest::ProcessResult;
using NyxTest::Tool;

namespace {

struct ToolAgainstServers : ::testing::Test {
    NyxTest::TempDir dir;
    NyxTest::PythonHttpServer http;
    NyxTest::TestServer service{"webservice_server.py", {dir.Path()}};
    NyxTest::TestServer forms{"httpcore_server.py"};

    std::string Service(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(service.Port()) + path;
    }
    std::string Forms(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(forms.Port()) + path;
    }
};

} // namespace

TEST(Tool, HelpVersionAndBadInput)
{
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* inOut; // expected in stdout
        const char* inErr; // expected in stderr (a single line)
    };
    const Case cases[] = {
        {{"--version"}, 0, "nyxweb 0.1.0", nullptr},
        {{"help"}, 0, "stats-upload", nullptr},
        {{"get", "--help"}, 0, "--range", nullptr},
        {{"frobnicate"}, 2, nullptr, "unknown command 'frobnicate'"},
        {{"get"}, 2, nullptr, "wrong number of arguments"},
        {{"get", "http://127.0.0.1:1/", "--bogus"}, 2, nullptr, "unknown option '--bogus'"},
        {{"get", "http://127.0.0.1:1/", "--timeout", "soon"}, 2, nullptr, "needs seconds"},
        {{"get", "http://127.0.0.1:1/", "--range", "9-3"}, 2, nullptr, "not a range"},
        {{"get", "not a url at all"}, 3, nullptr, "not an http:// or https:// URL"},
        {{"post", "http://127.0.0.1:1/"}, 2, nullptr, "exactly one of"},
        {{"post", "http://127.0.0.1:1/", "--file", "f=@/no/such/file"},
         26,
         nullptr,
         "cannot read '/no/such/file'"},
        {{"json", "http://127.0.0.1:1/", "--body", "{oops"}, 2, nullptr, "--body is not JSON"},
        {{"stats-upload", "http://127.0.0.1:1/", "/no/such/folder"}, 26, nullptr, "is not a folder"},
    };
    for (const auto& c : cases) {
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        ProcessResult r = Tool(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << what << "\n" << r.err;
        if (c.inOut) {
            EXPECT_NE(r.out.find(c.inOut), std::string::npos) << what << "\n" << r.out;
        }
        if (c.inErr) {
            EXPECT_TRUE(OneLine(r.err)) << what << ": '" << r.err << "'";
            EXPECT_NE(r.err.find(c.inErr), std::string::npos) << what << "\n" << r.err;
        }
    }
}

TEST(Tool, AnUnreachableServerIsOneLineAndExitSeven)
{
    NyxTest::RefusingPort refusing;
    ProcessResult r = Tool({"get", "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/"});
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
#ifdef _WIN32
    // The platform's text for 12029 in Wine's wording.
    EXPECT_NE(r.err.find("connect to the server failed"), std::string::npos) << r.err;
#else
    EXPECT_NE(r.err.find("could not be established"), std::string::npos) << r.err;
#endif
}

TEST_F(ToolAgainstServers, GetWritesTheBodyAndHonoursRangesHeadersAndFiles)
{
    ProcessResult whole = Tool({"get", http.Url("/bytes/70000")});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_EQ(whole.out.size(), 70000u);

    ProcessResult echo = Tool({"get", http.Url("/echo"), "--header", "X-Tool: yes please", "-i", "--range",
                               "10-19", "--range", "-5"});
    EXPECT_NE(echo.out.find("bytes=10-19, -5"), std::string::npos) << echo.out;
    EXPECT_EQ(echo.out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << echo.out;
    EXPECT_NE(echo.out.find("yes please"), std::string::npos);
    EXPECT_NE(echo.out.find("nyxweb/0.1.0"), std::string::npos) << "the tool's User-Agent";

    std::string file = dir.File("body.bin");
    ProcessResult saved = Tool({"get", http.Url("/chunked/50000"), "-o", file});
    EXPECT_EQ(saved.exitCode, 0);
    EXPECT_TRUE(saved.out.empty());
    EXPECT_TRUE(NyxTest::ReadFileBytes(file) == whole.out.substr(0, 50000)) << "the saved body differs";

    ProcessResult missing = Tool({"get", http.Url("/status/404?reason=Gone%20Away"), "--fail"});
    EXPECT_EQ(missing.exitCode, 22);
    EXPECT_EQ(missing.err, "nyxweb: HTTP 404 Gone Away\n");
    EXPECT_TRUE(missing.out.empty()) << "--fail writes no body";
}

TEST_F(ToolAgainstServers, HeadResolveAndCredentials)
{
    ProcessResult head = Tool({"head", http.Url("/bytes/123")});
    EXPECT_EQ(head.exitCode, 0);
    EXPECT_NE(head.out.find("Content-Length: 123"), std::string::npos) << head.out;

    ProcessResult resolved = Tool({"resolve", http.Url("/redirect/302?to=/redirect/301%3Fto%3D/bytes/5")});
    EXPECT_EQ(resolved.exitCode, 0);
    EXPECT_EQ(resolved.out, http.Url("/bytes/5") + "\n");

    ProcessResult denied = Tool({"get", http.Url("/basic/alice/s3cret"), "-f"});
    EXPECT_EQ(denied.exitCode, 22);
    ProcessResult allowed =
        Tool({"get", http.Url("/basic/alice/s3cret"), "--user", "alice"}, {}, {"NYXWEB_PASSWORD=s3cret"});
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
}

TEST_F(ToolAgainstServers, PostTextFilesAndForms)
{
    ProcessResult text = Tool({"post", http.Url("/echo"), "--text", "gr\xc3\xbc\xc3\x9f"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("6772c3bcc39f"), std::string::npos) << "UTF-8 bytes, hex-echoed: " << text.out;

    NyxTest::WriteFileBytes(dir.File("data.bin"), std::string("\0\1\2binary", 9));
    ProcessResult data = Tool(
        {"post", http.Url("/echo"), "--data-file", dir.File("data.bin"), "--type", "application/x-test"});
    EXPECT_NE(data.out.find("0001026269"), std::string::npos) << data.out;
    EXPECT_NE(data.out.find("application/x-test"), std::string::npos);

    NyxTest::WriteFileBytes(dir.File("note.txt"), "file body");
    ProcessResult form = Tool(
        {"post", Forms("/multipart"), "--form", "title=hello", "--file", "doc=@" + dir.File("note.txt")});
    EXPECT_EQ(form.exitCode, 0) << form.err;
    EXPECT_NE(form.out.find("\"title\""), std::string::npos) << form.out;
    EXPECT_NE(form.out.find("\"note.txt\""), std::string::npos) << form.out;
    EXPECT_NE(form.out.find("66696c6520626f6479"), std::string::npos) << form.out;
}

TEST_F(ToolAgainstServers, JsonSignAndStatisticsUpload)
{
    ProcessResult ok = Tool({"json", Service("/json/echo"), "--body", "{\"n\": 5}"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_NE(ok.out.find("\"method\": \"POST\""), std::string::npos) << ok.out;

    ProcessResult missing = Tool({"json", Service("/json/404")});
    EXPECT_EQ(missing.exitCode, 22);
    EXPECT_EQ(missing.err, "nyxweb: Not Found Here\n");

    ProcessResult signedUrl = Tool({"sign", "https://svc.example/api?q=1"}, {}, {"NYXWEB_SIGNING_SECRET=k"});
    EXPECT_EQ(signedUrl.exitCode, 0);
    EXPECT_EQ(signedUrl.out.rfind("https://svc.example/api?q=1&apikey=", 0), 0u) << signedUrl.out;
    ProcessResult fromStdin =
        Tool({"sign", "https://svc.example/api", "--param", "count=5"}, "k\n", {"NYXWEB_SIGNING_SECRET="});
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
    EXPECT_NE(fromStdin.out.find("\"apikey\""), std::string::npos);

    NyxTest::TempDir stats;
    NyxTest::WriteFileBytes(stats.File("a.txt"), "assert");
    ProcessResult upload = Tool({"stats-upload", Service("/stats"), stats.Path()});
    EXPECT_EQ(upload.exitCode, 0) << upload.err;
    EXPECT_NE(upload.out.find("sent and removed 1 file(s); 0 file(s) stay"), std::string::npos) << upload.out;
}

#if !defined(_WIN32)
// The count covers only what the upload collected and sent: not the archive it cleared away unsent,
// nor the pipe and the link it leaves alone.
TEST_F(ToolAgainstServers, StatisticsCountIsWhatWasSent)
{
    NyxTest::TempDir stats;
    NyxTest::WriteFileBytes(stats.File("a.txt"), "assert");
    NyxTest::WriteFileBytes(stats.File("old.zip"), "an earlier archive");
    ASSERT_EQ(mkfifo(stats.File("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("a.txt", stats.File("link").c_str()), 0);
    ProcessResult upload = Tool({"stats-upload", Service("/stats"), stats.Path()});
    EXPECT_EQ(upload.exitCode, 0) << upload.err;
    EXPECT_EQ(upload.out, "sent and removed 1 file(s); 0 file(s) stay in the folder\n");
    NyxTest::WriteFileBytes(stats.File("b.txt"), "assert");
    ProcessResult refused = Tool({"stats-upload", Service("/stats?answer=false"), stats.Path()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "sent and removed 0 file(s); 1 file(s) stay in the folder\n");
}
#endif

TEST(ToolWebSocket, PipedLinesAreSentAndTheRepliesPrinted)
{
    NyxTest::TestServer ws("ws_server.py");
    std::string url = "ws://127.0.0.1:" + std::to_string(ws.Port()) + "/echo";
    ProcessResult r =
        Tool({"ws", url, "--header", "X-Client: tool"}, "hello\ngr\xc3\xbc\xc3\x9f\n!burst 2\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "hello\ngr\xc3\xbc\xc3\x9f\nm0\nm1\n");
    EXPECT_EQ(r.err.find("nyxweb: connected\n"), 0u) << r.err;
    EXPECT_NE(r.err.find("nyxweb: closed\n"), std::string::npos) << r.err;

    ProcessResult tls = Tool({"ws", "wss://127.0.0.1:" + std::to_string(ws.Port()) + "/"});
    EXPECT_EQ(tls.exitCode, 3);
    EXPECT_TRUE(OneLine(tls.err)) << tls.err;
    EXPECT_EQ(Tool({"ws", "http://127.0.0.1/"}).exitCode, 3);
}

TEST(ToolFtp, PutGetFolderAndExistsWithThePasswordFromTheEnvironment)
{
    NyxTest::TempDir home, local;
    NyxTest::TestServer ftp("ftp_server.py", {"--home", home.Path()});
    std::string base = "ftp://user@127.0.0.1:" + std::to_string(ftp.Port());
    const std::vector<std::string> env = {"NYXWEB_FTP_PASSWORD=secret"};
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7919 >> 3);
    NyxTest::WriteFileBytes(local.File("up.bin"), bytes);

    ProcessResult put = Tool({"ftp", "put", base + "/in/up.bin", local.File("up.bin"), "--log"}, {}, env);
    EXPECT_EQ(put.exitCode, 0) << put.err;
    EXPECT_NE(put.out.find("Connected to the server."), std::string::npos) << put.out;
    EXPECT_EQ(put.out.find("secret"), std::string::npos) << "the password never shows";
    EXPECT_TRUE(NyxTest::ReadFileBytes(home.File("in/up.bin")) == bytes);

    ProcessResult get = Tool({"ftp", "get", base + "/in/up.bin", local.File("down.bin")}, {}, env);
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_TRUE(NyxTest::ReadFileBytes(local.File("down.bin")) == bytes);

    EXPECT_EQ(Tool({"ftp", "exists", base + "/in"}, {}, env).exitCode, 0);
    EXPECT_EQ(Tool({"ftp", "exists", base + "/nowhere"}, {}, env).exitCode, 1);

    ProcessResult wrong =
        Tool({"ftp", "get", base + "/in/up.bin", local.File("x.bin")}, {}, {"NYXWEB_FTP_PASSWORD=nope"});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err, "nyxweb: ftp get failed (status 401)\n");
    ProcessResult inUrl = Tool({"ftp", "get", "ftp://user:secret@127.0.0.1:1/x", local.File("x.bin")});
    EXPECT_EQ(inUrl.exitCode, 2) << "a password on the command line is refused";
}

TEST(ToolUpdate, DownloadsOnceThenFindsTheFileCurrent)
{
    NyxTest::PythonHttpServer http;
    NyxTest::TempDir dir;
    std::string file = dir.File("asset.dat");
    ProcessResult first = Tool({"update", http.Url("/modified/1600000000"), file});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out.rfind("status 200: downloaded\n", 0), 0u) << first.out;
    ProcessResult second = Tool({"update", http.Url("/modified/1600000000"), file});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out.rfind("status 304", 0), 0u) << second.out;
    ProcessResult missing = Tool({"update", http.Url("/status/404"), file});
    EXPECT_EQ(missing.exitCode, 22);
    EXPECT_NE(missing.out.find("file " + file + ":"), std::string::npos)
        << "the old file is still there: " << missing.out;
}
