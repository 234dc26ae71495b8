// The parsers behind the HTTP functions: response heads, HTTP dates, header blocks and request
// lines, and the mapping of libcurl's results onto WinINet errors.
#include <gtest/gtest.h>

#include "win32/Utf8.h"
#include "wininet/CurlErrors.h"
#include "wininet/HttpDate.h"
#include "wininet/RequestSyntax.h"
#include "wininet/ResponseHead.h"
#include "wininet/ServerName.h"

#include <openssl/x509_vfy.h>

#include <cerrno>

using namespace WinPort::Internet;

namespace {

// These tests feed text to the parsers and error mappers directly, with no network or handles
// involved. A ResponseHead takes its status line through Begin and then one header at a time
// through AddLine, and only afterwards answers questions about lookup, connection reuse and body
// framing. The remaining tests call free functions, many of which return an empty optional for
// input they refuse. Most tests are tables that put accepted spellings beside close variants that
// must fail, so a new rule usually means a new row.
TEST(ResponseHead, StatusLineAndHeaderLines)
{
    ResponseHead head;
    ASSERT_TRUE(head.Begin("HTTP/1.1 404 Not Found Here"));
    ASSERT_TRUE(head.AddLine("Content-Type: text/plain"));
    ASSERT_TRUE(head.AddLine("X-Long: first"));
    // A line that starts with blanks continues the header before it. The value joins the parts
    // with one space, while the raw text below keeps the line break and all three blanks.
    ASSERT_TRUE(head.AddLine("   continued"));
    ASSERT_TRUE(head.AddLine("Empty:"));
    EXPECT_EQ(head.Code(), 404u);
    EXPECT_EQ(head.Reason(), "Not Found Here");
    EXPECT_EQ(head.Version(), "HTTP/1.1");
    EXPECT_EQ(*head.Find("content-TYPE"), "text/plain");
    EXPECT_EQ(*head.Find("X-Long"), "first continued");
    // A header with no value is found as an empty string. Only a missing header gives a null
    // pointer.
    EXPECT_EQ(*head.Find("Empty"), "");
    EXPECT_EQ(head.Find("Absent"), nullptr);
    // Lines go in without their ends. The raw form adds CR LF to each one and closes with the
    // blank line that ends a head.
    EXPECT_EQ(head.RawCrlf(), "HTTP/1.1 404 Not Found Here\r\nContent-Type: text/plain\r\nX-Long: first\r\n"
                              "   continued\r\nEmpty:\r\n\r\n");
    ResponseHead noReason;
    ASSERT_TRUE(noReason.Begin("HTTP/1.1 204"));
    EXPECT_EQ(noReason.Reason(), "");
}

TEST(ResponseHead, MalformedLinesAreRefused)
{
    // The code must have exactly three digits, so 20 and 2000 both fail. A missing reason is fine,
    // but a missing code is not.
    for (const char* line :
         {"HTTP/1.1 20 OK", "HTTP/1.1 2000 OK", "ICY 200 OK", "HTTP/1.1 200\rOK", "HTTP/1.1"}) {
        ResponseHead head;
        EXPECT_FALSE(head.Begin(line)) << line;
    }
    // The NUL case passes its length of 10, as the literal would otherwise stop at the NUL and
    // lose the very byte under test.
    const std::vector<std::string> lines{"no colon here", "Bad Name: x",
                                         "X-Cr: a\rb",    std::string("X-Nul: a\0b", 10),
                                         ": empty name",  " continuation first"};
    for (const std::string& line : lines) {
        ResponseHead fresh;
        // A new head for each line keeps cases apart, and gives the continuation line no header to
        // continue.
        fresh.Begin("HTTP/1.1 200 OK");
        EXPECT_FALSE(fresh.AddLine(line)) << line;
    }
}

TEST(ResponseHead, KeepAliveFollowsVersionAndConnectionHeader)
{
    // HTTP/1.1 keeps the connection unless told to close, and HTTP/1.0 closes unless told to keep
    // it. The header is a list compared without case, so "Upgrade, Close" still closes. A null
    // connection adds no header.
    struct Case {
        const char* status;
        const char* connection;
        bool keeps;
    } cases[] = {
        {"HTTP/1.1 200 OK", nullptr, true},           {"HTTP/1.1 200 OK", "close", false},
        {"HTTP/1.1 200 OK", "Upgrade, Close", false}, {"HTTP/1.0 200 OK", nullptr, false},
        {"HTTP/1.0 200 OK", "keep-alive", true},
    };
    for (const Case& c : cases) {
        ResponseHead head;
        ASSERT_TRUE(head.Begin(c.status));
        if (c.connection) {
            ASSERT_TRUE(head.AddLine(std::string("Connection: ") + c.connection));
        }
        EXPECT_EQ(head.KeepsAlive(), c.keeps) << c.status << " " << (c.connection ? c.connection : "");
    }
}

TEST(ResponseHead, BodyFramingInDoubtIsRefused)
{
    // Tells whether the end of a body can be known for certain. Equal repeated lengths agree,
    // while 5 and 10 do not. 9223372036854775807 is the largest signed 64-bit value and passes;
    // one more fails. 18446744073709551626 is 2^64 + 10 and would pass for 10 if the parser let it
    // wrap. A lone chunked coding outranks even conflicting lengths, but any other coding or
    // combination is refused.
    struct Case {
        std::vector<const char*> lines;
        bool frames;
    } cases[] = {
        {{}, true},
        {{"Content-Length: 10"}, true},
        {{"Content-Length: 0"}, true},
        {{"Content-Length: 10", "Content-Length: 10"}, true},
        {{"Content-Length: 10, 10"}, true},
        {{"Content-Length: 9223372036854775807"}, true},
        {{"Transfer-Encoding: chunked"}, true},
        {{"Transfer-Encoding: Chunked", "Content-Length: 5, 10"}, true},
        {{"Content-Length: 5", "Content-Length: 10"}, false},
        {{"Content-Length: 5, 10"}, false},
        {{"Content-Length: 0x10"}, false},
        {{"Content-Length: 9223372036854775808"}, false},
        {{"Content-Length: 18446744073709551626"}, false},
        {{"Content-Length: -5"}, false},
        {{"Content-Length: +5"}, false},
        {{"Content-Length: 5 5"}, false},
        {{"Content-Length: , 10"}, false},
        {{"Transfer-Encoding: chunked,"}, true},
        {{"Transfer-Encoding: gzip, chunked"}, false},
        {{"Transfer-Encoding: gzip", "Transfer-Encoding: chunked"}, false},
        {{"Transfer-Encoding: chunked, chunked"}, false},
        {{"Transfer-Encoding: identity"}, false},
        {{"Transfer-Encoding: deflate"}, false},
    };
    for (const Case& c : cases) {
        ResponseHead head;
        ASSERT_TRUE(head.Begin("HTTP/1.1 200 OK"));
        std::string shown;
        for (const char* line : c.lines) {
            // AddLine accepts even the bad values, because a conflict may only show once all lines
            // are in. Callers must therefore ask FramesBody before reading a body.
            ASSERT_TRUE(head.AddLine(line)) << line;
            shown += std::string(line) + " | ";
        }
        EXPECT_EQ(head.FramesBody(), c.frames) << shown;
    }
}

TEST(HttpDate, TheThreeFormsAndNonsense)
{
    // All three spellings name the same moment. The second has a two-digit year, 94, that must
    // become 1994, and the third pads its day with a blank and names no zone.
    for (const char* text :
         {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
        std::optional<SYSTEMTIME> t = ParseHttpDate(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(t->wYear, 1994);
        EXPECT_EQ(t->wMonth, 11);
        EXPECT_EQ(t->wDay, 6);
        // SYSTEMTIME counts weekdays from Sunday as 0, which makes the Thursday below 4.
        EXPECT_EQ(t->wDayOfWeek, 0);
        EXPECT_EQ(t->wHour, 8);
        EXPECT_EQ(t->wMinute, 49);
        EXPECT_EQ(t->wSecond, 37);
    }
    // 29 February is valid only because 2024 is a leap year.
    EXPECT_EQ(ParseHttpDate("Thu, 29 Feb 2024 00:00:00 GMT")->wDayOfWeek, 4);
    for (const char* text :
         {"", "yesterday", "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:00:00 GMT",
          "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49 GMT"})
        EXPECT_FALSE(ParseHttpDate(text)) << text;
}

TEST(RequestSyntax, HeaderBlocksSplitIntoLinesAndRefuseInjections)
{
    // Blanks around a value are trimmed, the blank after the colon is optional, and empty lines
    // between headers are skipped.
    auto lines = ParseHeaderBlock(L"A: 1\r\nB:two  \r\n\r\nC: x y\r\n", static_cast<DWORD>(-1));
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<HeaderLine>{{"A", "1"}, {"B", "two"}, {"C", "x y"}}));
    // A length shorter than the text cuts it; one counting the terminator is fine.
    EXPECT_EQ(ParseHeaderBlock(L"A: 1\r\nB: 2", 4)->size(), 1u);
    // "A: 1" has 4 characters, so 5 takes in the terminator, which must not count as a forbidden
    // character.
    EXPECT_EQ(ParseHeaderBlock(L"A: 1", 5)->size(), 1u);
    // Values outside ASCII are passed on as UTF-8, so U+00E9 becomes two bytes.
    EXPECT_EQ(ParseHeaderBlock(L"X: \u00e9", static_cast<DWORD>(-1))->front().second, "\xc3\xa9");
    // Only a full CR LF separates headers. A lone CR or LF is refused instead of being taken as a
    // line end, since servers differ in how they read one.
    for (const wchar_t* bad : {L"A: 1\nB: 2", L"A: 1\rB: 2", L"A: 1\r\n\nB: 2", L"NoColon", L"Sp ace: 1",
                               L": nameless", L"A: bell\a"})
        EXPECT_FALSE(ParseHeaderBlock(bad, static_cast<DWORD>(-1))) << std::wstring(bad).size();
}

TEST(RequestSyntax, MethodsAndTargets)
{
    // No method given means GET.
    EXPECT_EQ(RequestMethod(nullptr), "GET");
    EXPECT_EQ(RequestMethod(L"PROPFIND"), "PROPFIND");
    for (const wchar_t* bad : {L"GET /x", L"GE\rT", L"G\u00e9T", L"(x)"})
        EXPECT_FALSE(RequestMethod(bad));
    EXPECT_EQ(TargetPath(nullptr), "/");
    EXPECT_EQ(TargetPath(L""), "/");
    EXPECT_EQ(TargetPath(L"index.html"), "/index.html");
    // An existing escape stays as it is; escaping its percent sign again would give %2520.
    EXPECT_EQ(TargetPath(L"/a?b=c%20d"), "/a?b=c%20d");
    EXPECT_EQ(TargetPath(L"/caf\u00e9"), "/caf%C3%A9");
    // Blanks and control characters are refused, not escaped, unlike letters outside ASCII.
    for (const wchar_t* bad : {L"/a b", L"/a\r\nHost: evil", L"/\t"})
        EXPECT_FALSE(TargetPath(bad));
}

TEST(CurlErrors, EachFailureHasItsWinInetCode)
{
    // The verify result matters in the certificate rows, where one CURLcode fans out into several
    // errors. A failure with X509_V_OK means the chain itself was accepted, so it is reported as a
    // name mismatch.
    struct Case {
        CURLcode code;
        long osErrno, verify;
        DWORD expected;
    } cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, 0, ERROR_INTERNET_NAME_NOT_RESOLVED},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, 0, ERROR_INTERNET_CANNOT_CONNECT},
        {CURLE_OPERATION_TIMEDOUT, 0, 0, ERROR_INTERNET_TIMEOUT},
        {CURLE_RECV_ERROR, ECONNRESET, 0, ERROR_INTERNET_CONNECTION_RESET},
        {CURLE_PARTIAL_FILE, 0, 0, ERROR_INTERNET_CONNECTION_ABORTED},
        {CURLE_GOT_NOTHING, 0, 0, ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {CURLE_WEIRD_SERVER_REPLY, 0, 0, ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {CURLE_URL_MALFORMAT, 0, 0, ERROR_INTERNET_INVALID_URL},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
         ERROR_INTERNET_INVALID_CA},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
         ERROR_INTERNET_INVALID_CA},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_OK, ERROR_INTERNET_SEC_CERT_CN_INVALID},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_UNSPECIFIED, ERROR_INTERNET_SEC_CERT_CN_INVALID},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_CERT_HAS_EXPIRED,
         ERROR_INTERNET_SEC_CERT_DATE_INVALID},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_CERT_REVOKED, ERROR_INTERNET_SEC_CERT_REVOKED},
        {CURLE_SSL_CONNECT_ERROR, 0, 0, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
        {CURLE_ABORTED_BY_CALLBACK, 0, 0, ERROR_INTERNET_OPERATION_CANCELLED},
        {CURLE_TOO_MANY_REDIRECTS, 0, 0, ERROR_HTTP_REDIRECT_FAILED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinInetErrorFor(c.code, c.osErrno, c.verify), c.expected) << "CURLcode " << c.code;
}

TEST(ServerName, IPv6LiteralsWithOrWithoutBracketsAndZones)
{
    // Inside brackets %25 is an escaped percent sign, so [fe80::1%25lo] has the zone lo. Without
    // brackets the text is literal, so fe80::1%25 has the zone 25 and its percent sign is escaped
    // for the URL, giving %2525. The Host header drops the zone, which means something only on the
    // local machine.
    struct Case {
        const wchar_t* given;
        const wchar_t* bare;        // nullptr: refused
        const char* url = nullptr;  // the authority in a URL, port 8080 over http
        const char* host = nullptr; // and in the Host header
    } cases[] = {
        {L"example.com", L"example.com", "example.com:8080", "example.com:8080"},
        {L"127.0.0.1", L"127.0.0.1", "127.0.0.1:8080", "127.0.0.1:8080"},
        {L"::1", L"::1", "[::1]:8080", "[::1]:8080"},
        {L"[::1]", L"::1", "[::1]:8080", "[::1]:8080"},
        {L"[2001:db8::a:b]", L"2001:db8::a:b", "[2001:db8::a:b]:8080", "[2001:db8::a:b]:8080"},
        {L"[fe80::1%25lo]", L"fe80::1%lo", "[fe80::1%25lo]:8080", "[fe80::1]:8080"},
        {L"fe80::1%eth0", L"fe80::1%eth0", "[fe80::1%25eth0]:8080", "[fe80::1]:8080"},
        {L"fe80::1%25", L"fe80::1%25", "[fe80::1%2525]:8080", "[fe80::1]:8080"}, // interface index 25
        {L"[ff02::1%25eth0]", L"ff02::1%eth0"},                                  // multicast on a link
        {L"[::1%25lo]", L"::1", "[::1]:8080", "[::1]:8080"},                     // a zone names no link here
        {L"2001:db8::1%eth0", L"2001:db8::1"},
        {L"[::1", nullptr},
        {L"[]", nullptr},
        {L"[localhost]", nullptr},
        {L"[::1]:80", nullptr},
        {L"::g", nullptr},
        {L"fe80::1%", nullptr},
        {L"[fe80::1%lo/x]", nullptr},
        {L"host:80", nullptr},
        {L"a b", nullptr},
        {L"h\u00FCbsch.example", nullptr}, // international names are refused, not converted
        {L"l%6Fcalhost", nullptr},
        {L"", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::wstring> bare = ServerName(c.given);
        if (!c.bare) {
            // Converted to UTF-8 so that the failure message shows the name as readable text.
            EXPECT_FALSE(bare) << WinPort::WideToUtf8(c.given);
            continue;
        }
        ASSERT_TRUE(bare) << WinPort::WideToUtf8(c.given);
        EXPECT_EQ(*bare, c.bare);
        // Rows without a URL form check only the bare name.
        if (c.url) {
            EXPECT_EQ(UrlAuthority(*bare, 8080, false), c.url);
            EXPECT_EQ(HostHeader(*bare, 8080, false), c.host);
        }
    }
    // The default port of the scheme is left out, here 443 for https, but the brackets remain.
    EXPECT_EQ(UrlAuthority(L"::1", INTERNET_DEFAULT_HTTPS_PORT, true), "[::1]");
}

} // namespace
