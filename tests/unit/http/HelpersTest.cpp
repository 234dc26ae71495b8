// The one-call helpers over a scripted transport: the request each one builds, and the walks of
// Resolve and PostWithRedirect.
#include "FakeTransport.h"
#include "HttpHelpers.h"

#include <NyxText.h>

#include <gtest/gtest.h>

using namespace NyxWeb::Http;
using NyxTest::Script;

namespace {

// Googletest constructs the fixture anew for each test, so every test starts with an empty script
// queue and no connections.
class HelpersTest : public ::testing::Test {
  protected:
    const NyxUtils::TimeDelta timeout = NyxUtils::TimeDelta::FromSeconds(3);
    NyxTest::ScopedFakeTransport transport;

    // A wrong count is reported without ending the test, because ASSERT macros cannot be used in a
    // function that returns a value. At least one connection must exist, or Last() has nothing to
    // refer to.
    NyxTest::FakeConnection& Only()
    {
        EXPECT_EQ(transport->connections.size(), 1u);
        return transport->Last();
    }
    // Joins the pieces, so comparisons do not depend on where the upload was split.
    std::string Body(const NyxTest::FakeConnection& connection)
    {
        std::string bytes;
        for (const auto& piece : connection.pieces)
            bytes += piece.bytes;
        return bytes;
    }
    // Queues the answer for one further connection; the order of calls is the order of the hops. A
    // null location leaves the header out altogether, which is not the same as an empty one.
    void Redirect(int status, const wchar_t* location)
    {
        Script script;
        script.status = status;
        if (location)
            script.headers = {{L"Location", location}};
        transport->scripts.push_back(script);
    }
    std::vector<std::wstring> Urls()
    {
        std::vector<std::wstring> urls;
        for (const auto& connection : transport->connections)
            urls.push_back(connection->url);
        return urls;
    }
};

} // namespace

TEST_F(HelpersTest, GetAndHeadSendNoBodyOrContentType)
{
    for (bool head : {false, true}) {
        // Starts the count again for Only(). No script is queued, so both rounds get the default
        // answer of 200.
        transport->connections.clear();
        Response response =
            head ? Head(L"http://a.test/", 0x0409, timeout) : Get(L"http://a.test/", 0x0409, timeout);
        EXPECT_TRUE(response.IsSuccessful());
        auto& connection = Only();
        EXPECT_EQ(connection.method, head ? L"HEAD" : L"GET");
        // The comparison is exact, so it also shows that the redirect setting is not touched, no
        // body is written and the response body is not read.
        EXPECT_EQ(connection.calls, (std::vector<std::string>{"SetTimeout", "SetUILanguage", "Open",
                                                              "SendRequest", "GetResponseHeaders"}));
        EXPECT_EQ(connection.timeoutTicks, timeout.GetTicks());
        EXPECT_EQ(connection.language, 0x0409);
        EXPECT_TRUE(connection.opened->empty());
    }
}

TEST_F(HelpersTest, PostsSendTheirBytesWithTheRightContentType)
{
    const char raw[] = {'a', '\0', 'b', '\0'};
    NyxUtils::Memory::Buffer buffer;
    buffer.Append("buf\0x", 5, 1);
    // An empty autoRedirect means the helper must leave that setting alone, not that it passes
    // false.
    struct Case {
        std::function<Response()> post;
        std::string body;
        std::wstring contentType;
        std::optional<bool> autoRedirect;
    };
    // Wide text is sent as UTF-8: the 4 characters of the first case become 6 bytes. Narrow text
    // ends at its first zero, so only 2 bytes go out, while raw data and buffers keep their zeros.
    // A null type selects a default; an empty one does so only for wide text and is otherwise sent
    // as it is.
    const Case cases[] = {
        {[&] { return Post(L"http://a.test/", L"gr\u00fc\u00df", nullptr, 0, timeout); },
         "gr\xc3\xbc\xc3\x9f",
         L"text/plain; charset=utf-8",
         {}},
        {[&] { return Post(L"http://a.test/", L"x", L"", 0, timeout); },
         "x",
         L"text/plain; charset=utf-8",
         {}},
        {[&] { return Post(L"http://a.test/", L"x", L"text/csv", 0, timeout); }, "x", L"text/csv", {}},
        {[&] { return Post(L"http://a.test/", "ab\0cd", nullptr, 0, timeout); }, "ab", L"text/plain", {}},
        {[&] { return Post(L"http://a.test/", "ab", L"", 0, timeout); }, "ab", L"", {}},
        {[&] { return Post(L"http://a.test/", raw, sizeof raw, nullptr, 0, timeout); }, std::string(raw, 4),
         L"application/octet-stream", true},
        {[&] { return Post(L"http://a.test/", buffer, L"", 0, timeout, false); }, std::string("buf\0x", 5),
         L"", false},
        {[&] { return Post(L"http://a.test/", buffer, nullptr, 0, timeout, true); }, std::string("buf\0x", 5),
         L"application/octet-stream", true},
    };
    for (const Case& c : cases) {
        transport->connections.clear();
        c.post();
        auto& connection = Only();
        EXPECT_EQ(connection.method, L"POST");
        EXPECT_EQ(Body(connection), c.body);
        // The order counts as well: type first, then length, and no third header. The length is
        // that of the encoded bytes, so 6 for the first case.
        const HeaderList expected{{L"Content-Type", c.contentType},
                                  {L"Content-Length", NyxUtils::String::ToStringW(c.body.size())}};
        EXPECT_EQ(connection.opened, expected);
        EXPECT_EQ(connection.autoRedirect, c.autoRedirect);
        EXPECT_EQ(connection.timeoutTicks, timeout.GetTicks());
    }
}

TEST_F(HelpersTest, MultipartPostSendsTheWrittenBodyAndReturnsARedirectItself)
{
    FormData::Multipart body;
    body.AddPart("field", std::make_unique<FormData::SimplePart>("value"));
    NyxUtils::Memory::Buffer expected;
    // Written before the post for comparison. The boundary belongs to the body object, so both
    // writes give the same bytes.
    body.WriteTo(expected);
    Redirect(302, L"/elsewhere");

    Response response = Post(L"http://a.test/form", body, 0, timeout, false);
    EXPECT_EQ(response.GetStatusCode(), 302);
    EXPECT_EQ(response.GetHeader(L"Location"), L"/elsewhere");
    auto& connection = Only();
    EXPECT_EQ(connection.autoRedirect, false);
    EXPECT_EQ(Body(connection), std::string(expected.GetData(), expected.GetData() + expected.GetSize()));
    // Index 0 relies on Content-Type being the first header set. The narrow type is widened to
    // match the list.
    EXPECT_EQ(connection.opened->at(0).second, NyxStringT<wchar_t>(body.ContentType()));
}

TEST_F(HelpersTest, ResolveFollowsOnly301And302)
{
    // Holds one scripted answer per hop, the URLs that must be requested in order, and the URL
    // that Resolve must return.
    struct Case {
        std::vector<std::pair<int, const wchar_t*>> answers;
        std::vector<std::wstring> urls;
        std::wstring result;
    };
    // A relative location replaces the last path segment, so next?q=1 against /x/start gives
    // /x/next?q=1, while /abs replaces the whole path. The walk ends at the current URL on 307 or
    // 303, on a missing Location and on one that is no valid URL.
    const Case cases[] = {
        {{{200, nullptr}}, {L"http://a.test/x/start"}, L"http://a.test/x/start"},
        {{{302, L"next?q=1"}, {301, L"/abs"}, {200, nullptr}},
         {L"http://a.test/x/start", L"http://a.test/x/next?q=1", L"http://a.test/abs"},
         L"http://a.test/abs"},
        {{{307, L"/other"}}, {L"http://a.test/x/start"}, L"http://a.test/x/start"},
        {{{302, L"http://b.test/"}, {303, L"/c"}},
         {L"http://a.test/x/start", L"http://b.test/"},
         L"http://b.test/"},
        {{{301, nullptr}}, {L"http://a.test/x/start"}, L"http://a.test/x/start"},
        {{{302, L"http://[bad"}}, {L"http://a.test/x/start"}, L"http://a.test/x/start"},
    };
    for (const Case& c : cases) {
        transport->connections.clear();
        for (auto [status, location] : c.answers)
            Redirect(status, location);
        EXPECT_EQ(Resolve(L"http://a.test/x/start", nullptr), c.result);
        EXPECT_EQ(Urls(), c.urls);
        for (const auto& connection : transport->connections) {
            // HEAD is what a null method stands for.
            EXPECT_EQ(connection->method, L"HEAD");
            // The connection must not follow redirects itself, or Resolve would not get to see the
            // single steps.
            EXPECT_EQ(connection->autoRedirect, false);
            EXPECT_FALSE(connection->timeoutTicks);
            EXPECT_FALSE(connection->language);
            EXPECT_TRUE(connection->opened->empty());
            EXPECT_TRUE(connection->reads.empty()); // redirect bodies are never read
        }
        // Drops answers left over when a walk stops too early, so they cannot shift into the next
        // case.
        transport->scripts.clear();
    }
}

TEST_F(HelpersTest, ResolveTakesNoStepToAnotherSchemeOrDownFromHttpsToHttp)
{
    struct Case {
        const wchar_t* start;
        std::vector<const wchar_t*> locations; // each hop answers 302 with one; the last hop 200
        std::vector<std::wstring> urls;
        std::wstring result;
    };
    const Case cases[] = {
        {L"https://a.test/form", {L"http://a.test/plain"}, {L"https://a.test/form"}, L"https://a.test/form"},
        {L"https://a.test/form", {L"HTTP://b.test/"}, {L"https://a.test/form"}, L"https://a.test/form"},
        {L"http://a.test/", {L"ftp://a.test:21/"}, {L"http://a.test/"}, L"http://a.test/"},
        {L"http://a.test/", {L"file:///etc/passwd"}, {L"http://a.test/"}, L"http://a.test/"},
        {L"http://a.test/", {L"javascript:alert(1)"}, {L"http://a.test/"}, L"http://a.test/"},
        // An upgrade is taken, and a downgrade after it is not.
        {L"http://a.test/",
         {L"https://b.test/s", L"http://c.test/"},
         {L"http://a.test/", L"https://b.test/s"},
         L"https://b.test/s"},
        {L"https://a.test/",
         {L"//b.test/x", L"/y"},
         {L"https://a.test/", L"https://b.test/x", L"https://b.test/y"},
         L"https://b.test/y"},
        {L"http://a.test/",
         {L"HTTPS://b.test/"},
         {L"http://a.test/", L"HTTPS://b.test/"},
         L"HTTPS://b.test/"},
    };
    for (const Case& c : cases) {
        transport->connections.clear();
        transport->scripts.clear();
        // Once these answers are used up, the empty queue yields a default 200, which ends the
        // walk.
        for (const wchar_t* location : c.locations)
            Redirect(302, location);
        EXPECT_EQ(Resolve(c.start, nullptr), c.result) << c.start << " " << c.locations.back();
        EXPECT_EQ(Urls(), c.urls) << c.start << " " << c.locations.back();
    }
}

TEST_F(HelpersTest, ResolveOfAFailedRequestGivesItsInput)
{
    Script failed;
    // The connection then reports -1 as its status, so there is no redirect to follow and the
    // input comes back.
    failed.stateAfterSend = Failed;
    transport->scripts.push_back(failed);
    EXPECT_EQ(Resolve(L"http://a.test/", L"GET"), L"http://a.test/");
    EXPECT_EQ(Only().method, L"GET");
}

TEST_F(HelpersTest, ResolveStopsAfterTwentyHopsOfALoop)
{
    // More answers than the limit of 20, so the limit ends the walk and not an empty queue.
    // Requests with an even index go to /a and those with an odd index to /b.
    for (int i = 0; i < 30; ++i)
        Redirect(302, i % 2 ? L"/a" : L"/b");
    // The last request, index 19, goes to /b and is answered with /a. That location becomes the
    // result although it is not requested again.
    EXPECT_EQ(Resolve(L"http://a.test/a", nullptr), L"http://a.test/a");
    EXPECT_EQ(transport->connections.size(), 20u);
}

TEST_F(HelpersTest, PostWithRedirectResolvesWithGetThenPostsOnceToTheEnd)
{
    FormData::Multipart body;
    body.AddPart("f", std::make_unique<FormData::SimplePart>("v"));
    // The scripts are used in this order, one per connection: two for the resolving GETs and the
    // third for the POST.
    Redirect(301, L"http://b.test/upload");
    Redirect(200, nullptr);   // answers the GET at B
    Redirect(302, L"/again"); // answers the POST, and is not followed

    Response response = PostWithRedirect(L"http://a.test/upload", body, 0x0407, timeout);
    EXPECT_EQ(response.GetStatusCode(), 302);
    // Stops the test here on a wrong count, since the checks below index three entries.
    ASSERT_EQ(transport->connections.size(), 3u);
    const auto& hops = transport->connections;
    EXPECT_EQ(hops[0]->method, L"GET");
    EXPECT_EQ(hops[1]->method, L"GET");
    EXPECT_EQ(hops[1]->url, L"http://b.test/upload");
    // The caller's timeout is not applied to the resolving requests.
    EXPECT_FALSE(hops[0]->timeoutTicks);
    EXPECT_EQ(hops[2]->method, L"POST");
    // The body goes to the resolved address only; the original URL receives just a GET.
    EXPECT_EQ(hops[2]->url, L"http://b.test/upload");
    // Keeps the connection from following the final 302, so the caller gets that answer itself.
    EXPECT_EQ(hops[2]->autoRedirect, false);
    EXPECT_EQ(hops[2]->language, 0x0407);
    EXPECT_FALSE(hops[2]->pieces.empty());
}
