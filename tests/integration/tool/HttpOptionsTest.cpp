// The HTTP sub-commands as a curl user drives them: redirects, form files, decimal numbers,
// binary bodies and terminals, verbose traces, headers and bodies from standard input, heads with
// -i and -D, and progress.
#include "HttpServers.h"
#include "TestServer.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NyxTest::ProcessResult;
using NyxTest::Tool;

namespace {

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Two lower-case digits for each byte, so "hi" becomes "6869". The tests search the servers'
// answers for this form, which lets binary bodies be compared inside printable text.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: where plain `char` is signed, 0xff would be -1 and the shift
    // would give a negative index instead of 15.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// GoogleTest builds a new fixture for each test, so no test sees another's servers or files.
// Members are made in the order written and destroyed in reverse: `dir` must stay above `service`,
// which is given its path and has to be gone before the folder is.
struct ToolHttp : ::testing::Test {
    NyxTest::TempDir dir;
    NyxTest::PythonHttpServer http;
    NyxTest::TestServer forms{"httpcore_server.py"};
    NyxTest::TestServer service{"webservice_server.py", {dir.Path()}};

    std::string Forms(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(forms.Port()) + path;
    }
};

} // namespace

TEST_F(ToolHttp, PostHonoursNoRedirectForEveryBodyAndFollowsAsCurlDoesOtherwise)
{
    NyxTest::WriteFileBytes(dir.File("data.bin"), "bytes");
    const std::vector<std::vector<std::string>> bodies = {
        {"--text", "hello"}, {"--data-file", dir.File("data.bin")}, {"--form", "a=b"}};
    for (const auto& body : bodies) {
        // The option to be removed later sits at index 3. The body's arguments are appended behind
        // it, so that index holds for each of the three bodies.
        std::vector<std::string> args = {"post", http.Url("/redirect/302?to=/echo"), "-i", "--no-redirect"};
        args.insert(args.end(), body.begin(), body.end());
        ProcessResult held = Tool(args);
        EXPECT_EQ(held.exitCode, 0) << body[0] << "\n" << held.err;
        EXPECT_EQ(held.out.rfind("HTTP/1.1 302 ", 0), 0u) << body[0] << ": the 302 itself\n" << held.out;
        // "method" is part of what /echo answers, so finding none shows that the redirect's target
        // was not printed.
        EXPECT_FALSE(Has(held.out, "\"method\"")) << body[0] << ": the redirect was followed";

        args.erase(args.begin() + 3); // without --no-redirect
        ProcessResult followed = Tool(args);
        EXPECT_TRUE(Has(followed.out, "\"method\": \"GET\""))
            << body[0] << ": a 302 turns a POST into a GET\n"
            << followed.out;
    }
    // The body is checked along with the method, since a repeated POST with an empty body would
    // otherwise pass.
    ProcessResult kept = Tool({"post", http.Url("/redirect/307?to=/echo"), "--text", "again"});
    EXPECT_TRUE(Has(kept.out, "\"method\": \"POST\"") && Has(kept.out, Hex("again")))
        << "307 keeps method and body\n"
        << kept.out;
}

TEST_F(ToolHttp, FormFieldsWithAtUploadTheFileAsCurlsDashF)
{
    NyxTest::WriteFileBytes(dir.File("note.txt"), "file body");
    // With an @ value the three spellings must behave alike; they part at a plain value, which -F
    // sends as text and --file refuses.
    for (const std::string option : {"-F", "--form", "--file"}) {
        // What follows the semicolon is the part's media type and must not be taken as the end of
        // the file name.
        ProcessResult r =
            Tool({"post", Forms("/multipart"), option, "doc=@" + dir.File("note.txt") + ";type=text/x-note"});
        EXPECT_EQ(r.exitCode, 0) << option << "\n" << r.err;
        EXPECT_TRUE(Has(r.out, Hex("file body"))) << option << ": the file's bytes\n" << r.out;
        EXPECT_TRUE(Has(r.out, "\"note.txt\"") && Has(r.out, "text/x-note")) << option << "\n" << r.out;
        // Had the value been sent as ordinary text, the body would hold "@" and the path, which
        // this hex string would match.
        EXPECT_FALSE(Has(r.out, Hex("@" + dir.File("note.txt")))) << option << ": the literal text went up";
    }
    ProcessResult plain = Tool({"post", Forms("/multipart"), "-F", "title=hello"});
    EXPECT_TRUE(Has(plain.out, Hex("hello"))) << plain.out;
    // Exit code 2 is the usage error, the same code as for a malformed number or header.
    EXPECT_EQ(Tool({"post", Forms("/multipart"), "--file", "doc=plain"}).exitCode, 2)
        << "--file takes files only";
}

TEST_F(ToolHttp, NumbersAreDecimalAndTimeOutsTakeFractions)
{
    // Leading zeros must not switch to octal, which would turn 010-012 into bytes 8 to 10.
    ProcessResult range = Tool({"get", http.Url("/echo"), "--range", "010-012", "--timeout", "010"});
    EXPECT_EQ(range.exitCode, 0) << range.err;
    EXPECT_TRUE(Has(range.out, "bytes=10-12")) << "010 is ten, not eight\n" << range.out;
    EXPECT_EQ(Tool({"get", http.Url("/bytes/3"), "--timeout", "0.5", "--max-time", "2.25"}).exitCode, 0);
    EXPECT_EQ(Tool({"get", http.Url("/bytes/3"), "--lang", "0x0409"}).exitCode, 0) << "an explicit 0x is hex";

    // Each row breaks one rule: hex or an exponent where decimals belong, a second dash, a
    // negative time, a point with no digits after it, a time below one millisecond (0.0001 s is
    // 0.1 ms), a value too large, or trailing letters. 0x10000 is one more than 16 bits can hold.
    const std::vector<std::vector<std::string>> refused = {
        {"--range", "0x10-0x20"},      {"--range", "1e3-"},   {"--range", "--5"},  {"--timeout", "0x10"},
        {"--timeout", "1e3"},          {"--timeout", "-1"},   {"--timeout", "1."}, {"--timeout", "0.0001"},
        {"--max-time", "99999999999"}, {"--lang", "0x10000"}, {"--lang", "12a"}};
    for (const auto& option : refused) {
        ProcessResult r = Tool({"get", http.Url("/bytes/3"), option[0], option[1]});
        EXPECT_EQ(r.exitCode, 2) << option[0] << " " << option[1] << "\n" << r.err;
        // The error must be a single line: not empty, with its first line feed as its last
        // character.
        EXPECT_TRUE(NyxTest::OneLine(r.err)) << r.err;
    }
}

#ifndef _WIN32
// A pseudo-terminal through util-linux's script, which the Windows build has no counterpart of.
TEST_F(ToolHttp, ABinaryBodyIsKeptOffATerminalUnlessAskedFor)
{
    // On the pseudo-terminal both output streams arrive in `out`, so the error text is looked for
    // there. `script` runs with -e and therefore hands on the tool's own exit code.
    ProcessResult refused = NyxTest::ToolOnTerminal({"get", http.Url("/bytes/300")});
    EXPECT_EQ(refused.exitCode, 23) << refused.out;
    // The refusal has to name the way round it, which the next run then takes.
    EXPECT_TRUE(Has(refused.out, "--output -")) << refused.out;
    // The message shares `out` with anything else printed, so it must itself stay under 300 bytes
    // for this comparison to hold.
    EXPECT_LT(refused.out.size(), 300u) << "no byte of the body reached the terminal";

    // No size is checked here, because a terminal may turn a line feed into CR LF and so lengthen
    // the output. The exact count is left to the pipe below.
    ProcessResult asked = NyxTest::ToolOnTerminal({"get", http.Url("/bytes/300"), "--output", "-"});
    EXPECT_EQ(asked.exitCode, 0) << asked.out;
    // Text needs no option: the body of /echo is printed on the terminal straight away.
    ProcessResult text = NyxTest::ToolOnTerminal({"get", http.Url("/echo")});
    EXPECT_EQ(text.exitCode, 0) << text.out;
    EXPECT_TRUE(Has(text.out, "\"method\"")) << text.out;
    ProcessResult piped = Tool({"get", http.Url("/bytes/300")});
    EXPECT_EQ(piped.out.size(), 300u) << "a pipe takes binary as it is";
}
#endif

TEST_F(ToolHttp, VerboseShowsEachHopsHeadsOnStandardError)
{
    // A 302 leading to a 5-byte body gives two requests and two responses, and the trace must show
    // the heads of both.
    ProcessResult get = Tool({"get", "-v", http.Url("/redirect/302?to=/bytes/5"), "-H", "X-Trace: on"});
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(get.out.size(), 5u) << "the trace stays out of the body";
    const std::vector<std::string> inOrder = {"> GET /redirect/302?to=/bytes/5 HTTP/1.1\n",
                                              "> X-Trace: on\n",
                                              "< HTTP/1.1 302 Found\n",
                                              "< Location: /bytes/5\n",
                                              "* following the 302 redirect to " + http.Url("/bytes/5") +
                                                  "\n",
                                              "> GET /bytes/5 HTTP/1.1\n",
                                              "< HTTP/1.1 200 OK\n",
                                              "< Content-Length: 5\n"};
    // Each search starts where the previous line was found, so a line that comes too early in the
    // trace is not seen. No line begins with another one, so a single place cannot satisfy two of
    // them.
    size_t at = 0;
    for (const auto& line : inOrder) {
        at = get.err.find(line, at);
        // Leaves the test at the first missing line; going on with `npos` as the start would make
        // the remaining searches fail as well.
        ASSERT_NE(at, std::string::npos) << "'" << line << "' in order in\n" << get.err;
    }

    ProcessResult post = Tool({"post", http.Url("/echo"), "--text", "x", "--verbose"});
    EXPECT_TRUE(Has(post.err, "> POST /echo HTTP/1.1\n") &&
                Has(post.err, "> Content-Type: text/plain; charset=utf-8\n"))
        << post.err;
    // Without a body `json` sends a GET; further down, the same command with --body sends a POST.
    ProcessResult json =
        Tool({"json", "http://127.0.0.1:" + std::to_string(service.Port()) + "/json/ok", "-v"});
    EXPECT_TRUE(Has(json.err, "> GET /json/ok HTTP/1.1\n") && Has(json.err, "< HTTP/1.1 200 ")) << json.err;
    // The user name is an argument while the password comes from the environment.
    ProcessResult user = Tool({"get", "-v", http.Url("/basic/alice/s3cret"), "--user", "alice"}, {},
                              {"NYXWEB_PASSWORD=s3cret"});
    EXPECT_EQ(user.exitCode, 0) << user.err;
    // The path itself contains the password, so the bare word would be found in any trace. With
    // the "@" behind it, only a password written in front of the host matches.
    EXPECT_FALSE(Has(user.err, "s3cret@")) << "no password in a traced URL\n" << user.err;
}

TEST_F(ToolHttp, HeadersAndBodiesFromStandardInputForPostAndJson)
{
    // The length is given because the first byte is NUL, at which a plain C string would end. NUL,
    // CR LF and 0xff are bytes that text handling tends to drop or change; the echo must show
    // 0001020d0aff.
    std::string binary("\0\1\2\r\n\xff", 6);
    ProcessResult data = Tool(
        {"post", http.Url("/echo"), "--data-file", "-", "-H", "X-One: 1", "--header", "X-Two: 2"}, binary);
    EXPECT_EQ(data.exitCode, 0) << data.err;
    EXPECT_TRUE(Has(data.out, Hex(binary))) << data.out;
    EXPECT_TRUE(Has(data.out, "[\"X-One\", \"1\"]") && Has(data.out, "[\"X-Two\", \"2\"]")) << data.out;

    // For --text, "@-" as the whole value means standard input. Another value starting with "@" is
    // sent as it stands, unlike in a form field, where "@" names a file.
    ProcessResult text = Tool({"post", http.Url("/echo"), "--text", "@-"}, "from stdin");
    EXPECT_TRUE(Has(text.out, Hex("from stdin"))) << text.out;
    ProcessResult literal = Tool({"post", http.Url("/echo"), "--text", "@alice"});
    EXPECT_TRUE(Has(literal.out, Hex("@alice"))) << "only @- reads standard input\n" << literal.out;

    std::string echo = "http://127.0.0.1:" + std::to_string(service.Port()) + "/json/echo";
    // The method is read from the echoed answer on standard output, the extra header from the
    // trace on standard error.
    ProcessResult json = Tool({"json", echo, "--body", "@-", "-H", "X-Svc: yes", "-v"}, "{\"n\": 7}");
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(Has(json.out, "\"method\": \"POST\"")) << json.out;
    EXPECT_TRUE(Has(json.err, "> X-Svc: yes\n")) << json.err;
    EXPECT_EQ(Tool({"post", http.Url("/echo"), "--text", "t", "-H", "NoColon"}).exitCode, 2);

    // A redirect to another origin keeps the headers but not the credentials among them.
    std::string elsewhere = "http://localhost:" + std::to_string(http.Port()) + "/echo";
    const std::vector<std::string> headers = {
        "-H", "Authorization: Bearer secret-token", "-H", "Cookie: id=1", "-H", "X-Keep: kept"};
    std::vector<std::string> away = {"get", http.Url("/redirect/302?to=" + elsewhere)},
                             home = {"get", http.Url("/echo")};
    away.insert(away.end(), headers.begin(), headers.end());
    home.insert(home.end(), headers.begin(), headers.end());
    ProcessResult moved = Tool(away);
    EXPECT_TRUE(Has(moved.out, "X-Keep") && !Has(moved.out, "secret-token") && !Has(moved.out, "id=1"))
        << moved.out;
    // The control run: without a change of origin the echo does show both credentials, so their
    // absence above comes from the redirect and not from the server leaving them out.
    ProcessResult same = Tool(home);
    EXPECT_TRUE(Has(same.out, "secret-token") && Has(same.out, "id=1")) << same.out;
}

TEST_F(ToolHttp, IncludeAndDumpHeaderKeepTheHeadOutOfTheBody)
{
    // With no output file the head and the body share standard output, with an empty line between
    // them.
    ProcessResult inline_ = Tool({"get", http.Url("/bytes/4"), "-i"});
    auto blank = inline_.out.find("\r\n\r\n");
    // Must stop the test on failure: `npos + 4` wraps round to 3 and the size below would be
    // nonsense.
    ASSERT_NE(blank, std::string::npos) << inline_.out;
    EXPECT_EQ(inline_.out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << inline_.out;
    // `blank` points at the first of the four bytes CR LF CR LF, so the body starts at `blank + 4`
    // and the rest of the output is its 4 bytes.
    EXPECT_EQ(inline_.out.size() - (blank + 4), 4u) << "the body follows the blank line";

    std::string body = dir.File("body.bin"), head = dir.File("head.txt");
    // Once the body goes to a file, -i prints the head on standard error and standard output stays
    // empty.
    ProcessResult toFile = Tool({"get", http.Url("/bytes/4"), "-i", "-o", body});
    EXPECT_EQ(NyxTest::ReadFileBytes(body).size(), 4u) << "the head never goes into the saved body";
    EXPECT_EQ(toFile.err.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << toFile.err;
    EXPECT_TRUE(toFile.out.empty());

    // -D gives the head a file of its own, so unlike in the -i run before it, standard error must
    // be empty.
    ProcessResult dumped = Tool({"get", http.Url("/bytes/4"), "-D", head, "-o", body});
    EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
    EXPECT_EQ(NyxTest::ReadFileBytes(head).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // The empty line that ends the head is saved too, here directly after the last header.
    EXPECT_TRUE(Has(NyxTest::ReadFileBytes(head), "Content-Length: 4\r\n\r\n"));
    EXPECT_TRUE(dumped.err.empty()) << dumped.err;
    ProcessResult headOnly = Tool({"head", http.Url("/bytes/4")});
    EXPECT_EQ(headOnly.out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << headOnly.out;
}

TEST_F(ToolHttp, ProgressForUnknownLengthsAndUploads)
{
    // This answer comes without a length, so the bar can show an amount and a speed but no
    // percentage. The carriage return in front lets each update overwrite the last one on the same
    // line.
    ProcessResult unknown = Tool({"get", Forms("/close/300000"), "--progress", "-o", dir.File("a")});
    EXPECT_EQ(unknown.exitCode, 0) << unknown.err;
    EXPECT_TRUE(Has(unknown.err, "\rdownload ") && Has(unknown.err, "KiB/s")) << unknown.err;
    EXPECT_FALSE(Has(unknown.err, "%")) << "no share without a length\n" << unknown.err;

    ProcessResult known = Tool({"get", http.Url("/bytes/300000"), "--progress", "-o", dir.File("b")});
    EXPECT_TRUE(Has(known.err, "100%")) << known.err;

    // For an upload the size of the body is known beforehand, so the bar can reach 100%.
    NyxTest::WriteFileBytes(dir.File("up.bin"), std::string(300000, 'u'));
    ProcessResult upload = Tool(
        {"post", http.Url("/echo"), "--data-file", dir.File("up.bin"), "--progress", "-o", dir.File("c")});
    EXPECT_EQ(upload.exitCode, 0) << upload.err;
    EXPECT_TRUE(Has(upload.err, "\rupload [") && Has(upload.err, "100%")) << upload.err;
    // Standard error is captured here and is no terminal, so without --progress the same kind of
    // download must print nothing at all.
    EXPECT_TRUE(Tool({"get", http.Url("/bytes/300000"), "-o", dir.File("d")}).err.empty())
        << "no bar without a terminal unless asked for";
}
