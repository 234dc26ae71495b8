// ws, update and ftp: a command that never reached its server, or left work undone, says so and
// exits non-zero; ftp names are decoded; questions nobody can answer are told.
#include "HttpServers.h"
#include "TestServer.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using NyxTest::ProcessResult;
using NyxTest::Tool;

namespace {

// Finds `part` anywhere in `text`; the messages checked with it are pieces of longer output.
bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(ToolSessions, WebSocketMessagesThatCannotBeDeliveredAreCountedAndFail)
{
    NyxTest::TestServer ws("ws_server.py");
    std::string base = "ws://127.0.0.1:" + std::to_string(ws.Port());
    // Lives as long as the test, so its port is still held when the tool tries to connect to it.
    NyxTest::RefusingPort refusing;
    // One run of `ws`: its URL and further options, the exit code expected, and a piece of text
    // that standard error must contain.
    struct Case {
        std::string url;
        std::vector<std::string> extra;
        int exit;
        const char* inErr;
    };
    // The exit codes tell the outcomes apart: 7 when no connection came about, 56 when there was
    // one but delivery stayed unconfirmed, 0 after an orderly close. The first two rows also check
    // the count, one for each of the three input lines.
    const Case cases[] = {
        {"ws://127.0.0.1:" + std::to_string(refusing.Port()) + "/",
         {"--timeout", "0.5"},
         7,
         "3 message(s) of standard input not delivered"},
        {base + "/deaf", {}, 56, "3 message(s) not confirmed delivered: the server never answered the close"},
        {base + "/echo", {"--reconnect", "60000"}, 56, "not confirmed delivered: the connection was lost"},
        {base + "/echo", {}, 0, "nyxweb: closed\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"ws", c.url};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The size is tested first because most rows have no extra option and `extra[0]` would not
        // exist. The --timeout row has two entries as well, so the name decides.
        bool drop = c.extra.size() == 2 && c.extra[0] == "--reconnect";
        // "!drop" makes the server cut the connection in the middle of the input, with one line
        // sent before it and one still to come.
        ProcessResult r = Tool(args, drop ? "one\n!drop\nthree\n" : "one\ntwo\nthree\n");
        EXPECT_EQ(r.exitCode, c.exit) << c.url << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, c.inErr)) << c.url << "\n" << r.err;
    }
}

TEST(ToolSessions, UpdateSaysWhyAQuestionIsAnsweredNo)
{
    NyxTest::PythonHttpServer http;
    NyxTest::TempDir dir;
    std::string file = dir.File("asset.dat");
    // Stores the file that the second run is to replace. If this fails there is nothing to ask
    // about, so the test stops here.
    ASSERT_EQ(Tool({"update", http.Url("/modified/1600000000"), file}).exitCode, 0);
    // The server's copy is newer than the file, so the download is conditional and asks.
    ProcessResult asked =
        Tool({"update", http.Url("/modified/1900000000"), file, "--ask", "Replace the asset?"});
    // The tool's input is not a terminal here, so nobody can be asked. The whole of standard error
    // is compared: the question, then why the answer is No.
    EXPECT_EQ(asked.err, "nyxweb: Replace the asset?: standard input is no terminal, so the answer is No\n");
    EXPECT_TRUE(Has(asked.out, "nothing was stored")) << asked.out;
    // A refused update counts as work left undone and therefore does not exit with 0.
    EXPECT_EQ(asked.exitCode, 1);
}

TEST(ToolSessions, FtpPathsAreDecodedAndEveryFailedFolderFileIsTold)
{
    // Declared before the server, so that both folders outlive it.
    NyxTest::TempDir home, local;
    NyxTest::TestServer ftp("ftp_server.py", {"--home", home.Path()});
    std::string base = "ftp://user@127.0.0.1:" + std::to_string(ftp.Port());
    const std::vector<std::string> env = {"NYXWEB_FTP_PASSWORD=secret"};
    NyxTest::WriteFileBytes(local.File("src.txt"), "payload");

    // A file name as written in the URL, and the bytes it must have on the server's disk.
    struct Name {
        std::string inUrl;
        std::string onServer;
    };
    // %20 is a space, and %C3%BC%C3%9F are the four UTF-8 bytes of two letters. The plain name
    // shows that decoding leaves ordinary names alone.
    const Name names[] = {{"my%20file.txt", "my file.txt"},
                          {"gr%C3%BC%C3%9F.txt", "gr\xc3\xbc\xc3\x9f.txt"},
                          {"plain.txt", "plain.txt"}};
    for (const auto& name : names) {
        // The upload is checked in the server's folder under the decoded name; the download then
        // has to find it again by the same URL.
        ProcessResult put = Tool({"ftp", "put", base + "/" + name.inUrl, local.File("src.txt")}, {}, env);
        EXPECT_EQ(put.exitCode, 0) << name.inUrl << "\n" << put.err;
        EXPECT_EQ(NyxTest::ReadFileBytes(home.File(name.onServer)), "payload") << name.inUrl;
        ProcessResult get = Tool({"ftp", "get", base + "/" + name.inUrl, local.File("back.txt")}, {}, env);
        EXPECT_EQ(get.exitCode, 0) << name.inUrl << "\n" << get.err;
        EXPECT_EQ(NyxTest::ReadFileBytes(local.File("back.txt")), "payload") << name.inUrl;
    }
    // FTP commands end with a line break, so a decoded LF or CR would cut the command short and
    // start another; NUL is refused too. The last three are not valid UTF-8: a byte that never
    // occurs in it, a lead byte with nothing after it, and an overlong form of "/".
    for (const std::string bad :
         {"a%0Ab.txt", "a%0Db.txt", "a%00b.txt", "a%FFb.txt", "a%C3.txt", "a%C0%AF.txt"}) {
        ProcessResult r = Tool({"ftp", "put", base + "/" + bad, local.File("src.txt")}, {}, env);
        EXPECT_EQ(r.exitCode, 3) << bad << "\n" << r.err;
    }
    // A default-made iterator marks the end, so this counts the entries: the three good names. It
    // has to come before `out` is created in the same folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Path()), {}), 3)
        << "nothing else was stored";

    // b.txt and d.txt cannot be stored: folders of those names are in the way on the server.
    std::filesystem::create_directories(local.File("tree/sub"));
    // Each file contains its own relative path, so one that ends up in the wrong place is noticed
    // by its content.
    for (const std::string name : {"a.txt", "b.txt", "c.txt", "sub/d.txt", "sub/e.txt"})
        NyxTest::WriteFileBytes(local.File("tree/" + name), name);
    std::filesystem::create_directories(home.File("out/b.txt"));
    std::filesystem::create_directories(home.File("out/sub/d.txt"));
    // The two slashes at the end of the local folder must not show up in the names on the server,
    // which are expected as "/out/b.txt".
    ProcessResult folder = Tool({"ftp", "put-folder", base + "/out", local.File("tree") + "//"}, {}, env);
    EXPECT_EQ(folder.exitCode, 1) << folder.err;
    // One failure lies at the top and one in a subfolder, and both must be reported with their
    // full path.
    EXPECT_TRUE(Has(folder.err, "/out/b.txt failed") && Has(folder.err, "/out/sub/d.txt failed"))
        << folder.err;
    EXPECT_TRUE(Has(folder.err, "2 of 5 file(s) failed")) << folder.err;
    // `c.txt` and `sub/e.txt` stand beside files that fail; one failure must not end the whole
    // run.
    for (const std::string name : {"a.txt", "c.txt", "sub/e.txt"})
        EXPECT_EQ(NyxTest::ReadFileBytes(home.File("out/" + name)), name) << "the other files still went";
}
