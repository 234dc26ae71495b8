// The one-call helpers through the whole stack (request, WinINet connection, WinPort, libcurl)
// against a real local HTTP server that reports what it received.
#include "HttpHelpers.h"
#include "HttpPeer.h"

#include <wininet.h>

#include <NyxText.h>

#include <gtest/gtest.h>

using namespace NyxWeb::Http;
using NyxTest::Echo;
using NyxTest::Pattern;

namespace {

const NyxUtils::TimeDelta kTimeout = NyxUtils::TimeDelta::FromSeconds(20);

class HelpersIntegrationTest : public NyxTest::HttpPeerTest {};

} // namespace

TEST_F(HelpersIntegrationTest, GetAndHeadSendNoBody)
{
    const Response get = Get(Url("/echo?a=1&b=%20"), 0x0400, kTimeout);
    ASSERT_TRUE(get.IsSuccessful()) << NyxStringT<char>(get.GetErrorMessage()).GetString();
    const Echo echo(get);
    EXPECT_EQ(echo.method, L"GET");
    EXPECT_EQ(echo.path, L"/echo?a=1&b=%20");
    EXPECT_EQ(echo.Header(L"User-Agent"), L"Pictrix 2025");
    EXPECT_EQ(echo.Header(L"Content-Type"), L"<absent>");
    EXPECT_EQ(echo.body, "");
    EXPECT_EQ(get.GetContentType(), L"application/json");

    const Response head = Head(Url("/bytes/10"), 0x0400, kTimeout);
    EXPECT_EQ(head.GetStatusCode(), 200);
    // The answer to a HEAD still announces the 10 bytes a GET would bring, but none follow, so
    // this length is not the size of the data held.
    EXPECT_EQ(head.GetContentLengthIfAvailable(), 10);
    EXPECT_TRUE(head.GetResponseData().empty());
}

TEST_F(HelpersIntegrationTest, EveryPostSendsItsBytesAndContentType)
{
    // A NUL at the front would cut this to nothing if it were taken for a C string, and \xff is
    // not valid UTF-8, so a text conversion would change it.
    const char binary[] = {'\0', '\x01', '\xff', '\0', 'z'};
    NyxUtils::Memory::Buffer buffer;
    buffer.Append(binary, sizeof binary, 1);
    struct Case {
        std::function<Response()> post;
        std::string body;
        std::wstring contentType;
    };
    // The argument types pick the overload. Wide text goes out as UTF-8 and a narrow string ends
    // at its first NUL, while a pointer with a size, or a buffer, sends its NULs too. A null
    // content type gives text/plain for wide text and application/octet-stream for raw bytes. The
    // UTF-8 literal is split before the e because the hex escape would otherwise take that letter
    // as a digit.
    const Case cases[] = {
        {[&] { return Post(Url("/echo"), L"Stra\u00dfe \u20ac \U0001F600", nullptr, 0x0400, kTimeout); },
         "Stra\xc3\x9f"
         "e \xe2\x82\xac \xf0\x9f\x98\x80",
         L"text/plain; charset=utf-8"},
        {[&] { return Post(Url("/echo"), "plain bytes\0ignored", L"text/csv", 0x0400, kTimeout); },
         "plain bytes", L"text/csv"},
        {[&] { return Post(Url("/echo"), binary, sizeof binary, nullptr, 0x0400, kTimeout); },
         std::string(binary, sizeof binary), L"application/octet-stream"},
        {[&] { return Post(Url("/echo"), buffer, L"image/x-test", 0x0400, kTimeout, false); },
         std::string(binary, sizeof binary), L"image/x-test"},
    };
    for (const Case& c : cases) {
        const Response response = c.post();
        ASSERT_TRUE(response.IsSuccessful()) << NyxStringT<char>(response.GetErrorMessage()).GetString();
        const Echo echo(response);
        EXPECT_EQ(echo.method, L"POST");
        EXPECT_EQ(echo.body, c.body);
        // The length counts encoded bytes, not characters: the first text is 10 characters but 16
        // bytes, as the sharp s takes 2, the euro sign 3 and the emoji 4.
        EXPECT_EQ(echo.Header(L"Content-Length"), std::to_wstring(c.body.size()));
        EXPECT_EQ(echo.Header(L"Content-Type"), c.contentType);
    }
}

TEST_F(HelpersIntegrationTest, MultipartBodyIsWhatPythonsMimeParserReads)
{
    // The pattern runs through all 256 byte values, and the tail looks like a delimiter line
    // without being the real one. The explicit length 20 takes the tail whole, so the part holds
    // 70020 bytes.
    const std::string fileBytes = Pattern(70000) + std::string("\r\n--not-a-boundary\r\n", 20);
    auto inner = std::make_unique<FormData::Multipart>();
    inner->AddPart("inner", std::make_unique<FormData::SimplePart>("nested value"));
    FormData::Multipart body;
    body.AddPart("title", std::make_unique<FormData::SimplePart>("caf\xc3\xa9"));
    body.AddPart("upload", std::make_unique<FormData::FilePart>(
                               NyxUtils::MemStream::OpenOnCopy(fileBytes.data(), fileBytes.size()),
                               "photo.bin", "image/png"));
    // A repeated name and an empty value are both legal: this part must neither replace the first
    // title nor be dropped.
    body.AddPart("title", std::make_unique<FormData::SimplePart>(""));
    body.AddPart("group", std::move(inner));

    const Response response = Post(PeerUrl("/multipart"), body, 0x0400, kTimeout, true);
    ASSERT_TRUE(response.IsSuccessful()) << NyxStringT<char>(response.GetErrorMessage()).GetString();
    const Json::Variant parsed = NyxTest::ParseJson(response);
    ASSERT_TRUE(parsed.IsObject());
    EXPECT_TRUE(parsed.AsObject().GetValue(L"defects")->AsArray().IsEmpty());
    // The boundary is asked for after the post and must be the one that went out, so it may not
    // change between the sending and this call.
    EXPECT_EQ(NyxTest::Member(parsed, L"boundary"), NyxStringT<wchar_t>(body.GetBoundary()));
    const Json::Array& parts = parsed.AsObject().GetValue(L"parts")->AsArray();
    ASSERT_EQ(parts.GetSize(), 4);

    struct Expected {
        const wchar_t* name;
        const wchar_t* filename; // null: none
        const wchar_t* contentType;
        std::string data;
    };
    const Expected expected[] = {
        {L"title", nullptr, L"text/plain", "caf\xc3\xa9"},
        {L"upload", L"photo.bin", L"image/png", fileBytes},
        {L"title", nullptr, L"text/plain", ""},
    };
    for (int i = 0; i < 3; ++i) {
        const Json::Variant& part = parts.GetAt(i);
        EXPECT_EQ(NyxTest::Member(part, L"name"), expected[i].name);
        EXPECT_EQ(NyxTest::Member(part, L"filename"), expected[i].filename ? expected[i].filename : L"");
        EXPECT_EQ(NyxTest::Member(part, L"content_type"), expected[i].contentType);
        EXPECT_EQ(NyxTest::FromHex(NyxTest::Member(part, L"data")), expected[i].data);
    }
    const Json::Variant& group = parts.GetAt(3);
    EXPECT_EQ(NyxTest::Member(group, L"content_type"), L"multipart/form-data");
    const Json::Array& nested = group.AsObject().GetValue(L"parts")->AsArray();
    ASSERT_EQ(nested.GetSize(), 1);
    EXPECT_EQ(NyxTest::Member(nested.GetAt(0), L"name"), L"inner");
    EXPECT_EQ(NyxTest::FromHex(NyxTest::Member(nested.GetAt(0), L"data")), "nested value");
}

TEST_F(HelpersIntegrationTest, RedirectAnswerComesBackWhenNotFollowed)
{
    FormData::Multipart body;
    const Response response = Post(Url("/redirect/302?to=/elsewhere"), body, 0x0400, kTimeout, false);
    EXPECT_EQ(response.GetStatusCode(), 302);
    // Success covers a 302 too, not just a 2xx, so callers that do not follow redirects have to
    // look at the status themselves.
    EXPECT_TRUE(response.IsSuccessful());
    EXPECT_EQ(response.GetHeader(L"location"), L"/elsewhere");
}

TEST_F(HelpersIntegrationTest, PostWithRedirectPostsOnceToTheEndOfTheChain)
{
    FormData::Multipart body;
    body.AddPart("k", std::make_unique<FormData::SimplePart>("v"));
    // The redirect crosses from the behaviour server to the peer, which can parse multipart. The
    // address is the value of a query parameter, so its colons and slashes are percent-encoded:
    // %3A%2F%2F is read back as ://.
    const std::string target = "http%3A%2F%2F127.0.0.1%3A" + std::to_string(peer->Port()) + "%2Fmultipart";
    const Response response = PostWithRedirect(Url("/redirect/301?to=" + target), body, 0x0400, kTimeout);
    ASSERT_TRUE(response.IsSuccessful()) << NyxStringT<char>(response.GetErrorMessage()).GetString();
    const Json::Variant parsed = NyxTest::ParseJson(response);
    const Json::Array& parts = parsed.AsObject().GetValue(L"parts")->AsArray();
    // A client that turned the POST into a GET on the 301 would arrive without a body, so finding
    // the part shows that the form itself got there.
    ASSERT_EQ(parts.GetSize(), 1);
    EXPECT_EQ(NyxTest::Member(parts.GetAt(0), L"name"), L"k");
}

TEST_F(HelpersIntegrationTest, ResolveWalksRelativeRedirectsAndStopsWhereItShould)
{
    // 302 to the relative "301?to=/status/200", which resolves to /redirect/301 and then /status/200.
    const NyxStringT<wchar_t> chain = Url("/redirect/302?to=301%3Fto%3D%252Fstatus%252F200");
    // The inner target is encoded twice because each hop decodes once: %252F becomes %2F in the
    // first Location and a slash in the second.
    EXPECT_EQ(Resolve(chain, nullptr), Url("/status/200"));
    EXPECT_EQ(Resolve(chain, L"GET"), Url("/status/200"));
    // A 307 is not walked: the URL that was given comes back, even though a target is named.
    EXPECT_EQ(Resolve(Url("/redirect/307?to=/status/200"), nullptr), Url("/redirect/307?to=/status/200"));
    EXPECT_EQ(Resolve(Url("/status/200"), nullptr), Url("/status/200"));
    EXPECT_EQ(Resolve(Url("/loop"), nullptr), Url("/loop"));
    NyxTest::RefusingPort refusing;
    const NyxStringT<wchar_t> refused =
        L"http://127.0.0.1:" + NyxUtils::String::ToStringW(refusing.Port()) + L"/x";
    // An unreachable address also comes back unchanged, so the result of Resolve alone does not
    // tell whether the server answered.
    EXPECT_EQ(Resolve(refused, nullptr), refused);
}

TEST_F(HelpersIntegrationTest, TextIsDecodedByTheAnnouncedCharset)
{
    // These letters exist in all three charsets, so one expected text serves for each: the u
    // umlaut arrives as fc in iso-8859-1, as c3 bc in utf-8 and as fc 00 in utf-16le.
    const wchar_t* text = L"Gr\u00fc\u00dfe aus K\u00f6ln, caf\u00e9 cr\u00e8me";
    for (const char* charset : {"iso-8859-1", "utf-8", "utf-16le"}) {
        const Response response = Get(PeerUrl(std::string("/charset/") + charset), 0x0400, kTimeout);
        EXPECT_EQ(response.GetCharacterSet(), NyxStringT<wchar_t>(charset));
        EXPECT_EQ(response.GetResponseString(), text) << charset;
    }
}

TEST_F(HelpersIntegrationTest, BodiesOfEveryFramingArriveWhole)
{
    for (const std::string route : {"/bytes/", "/chunked/", "/close/"}) {
        // Covers an empty body, a single byte, exact multiples of 1024 and a large size that is
        // not one: 300001 is 292 times 1024 plus 993.
        for (size_t size : {0, 1, 1024, 2048, 300001}) {
            const std::string path = route + std::to_string(size);
            const Response response = Get(route == "/close/" ? PeerUrl(path) : Url(path), 0x0400, kTimeout);
            ASSERT_TRUE(response.IsSuccessful()) << route << size;
            EXPECT_EQ(NyxTest::BytesOf(response.GetResponseData()), Pattern(size)) << route << size;
            // Asked again after the body was read, because a transfer can break off during the
            // read of an answer that was successful before.
            EXPECT_FALSE(response.IsFailed()) << route << size;
        }
    }
}

TEST_F(HelpersIntegrationTest, PostAfterResolvingSendsNothingInClearOrToAnotherScheme)
{
    // Has to exist before the first https request and stay alive to the end of the test, or the
    // certificate would fail before the redirect is seen.
    NyxTest::ScopedTestCa trust;
    NyxTest::NginxServer::Options options;
    options.tls = true;
    const std::string peerBase = "127.0.0.1:" + std::to_string(peer->Port());
    options.extraConfig = "location = /form { return 302 http://" + peerBase + "/record/downgraded; }\n";
    NyxTest::NginxServer secure(options);
    FormData::Multipart body;
    body.AddPart("secret", std::make_unique<FormData::SimplePart>("value"));

    // An https page that redirects to plain http: the walk ends on the https page, the form goes
    // there, and its redirect answer comes back unfollowed.
    const NyxStringT<wchar_t> form(secure.Url("/form").c_str());
    EXPECT_EQ(Resolve(form, L"GET"), form);
    const Response answer = PostWithRedirect(form, body, 0x0400, kTimeout);
    EXPECT_EQ(answer.GetStatusCode(), 302) << NyxStringT<char>(answer.GetErrorMessage()).GetString();

    // A Location of another scheme that names the peer's port is not spoken to as HTTP.
    const NyxStringT<wchar_t> toFtp = Url("/redirect/302?to=ftp://" + peerBase + "/record/other-scheme");
    EXPECT_EQ(Resolve(toFtp, L"GET"), toFtp);
    EXPECT_EQ(PostWithRedirect(toFtp, body, 0x0400, kTimeout).GetStatusCode(), 302);

    // Nor is a request URL of another scheme.
    const Response direct =
        Post(Wide("ftp://" + peerBase + "/record/other-scheme"), body, 0x0400, kTimeout, false);
    EXPECT_TRUE(direct.IsFailed());
    EXPECT_EQ(direct.GetErrorCode(), static_cast<uint32_t>(ERROR_INTERNET_UNRECOGNIZED_SCHEME));

    // The status codes alone would not show that something was sent, so the peer is asked what it
    // received. Both ftp attempts share one tag, and one look covers them.
    EXPECT_TRUE(NyxTest::Recorded(PeerUrl("/recorded/downgraded")).empty());
    EXPECT_TRUE(NyxTest::Recorded(PeerUrl("/recorded/other-scheme")).empty());
}
