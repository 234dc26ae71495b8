// The request layer over a scripted connection: what it hands to the connection, in which order.
#include "FakeTransport.h"
#include "HttpRequest.h"

#include <NyxComponent.h>
#include <NyxText.h>

#include <gtest/gtest.h>

using namespace NyxWeb::Http;

namespace {

// The agent can be changed between requests. The object is registered by pointer, so it must
// outlive its registration.
struct FixedApp : INyxarCmn_App {
    NyxStringT<wchar_t> agent;
    NyxStringT<wchar_t> GetUserAgent() override { return agent; }
};

class RequestTest : public ::testing::Test {
  protected:
    // The header list the connection's Open received.
    HeaderList OpenedHeaders(Request& request)
    {
        // GetResponse triggers Open; the setters alone do not. The request passed in must be the
        // one constructed last, because Last() looks at the newest connection.
        request.GetResponse();
        return transport->Last().opened.value_or(HeaderList{{L"Open", L"never called"}});
    }

    NyxTest::ScopedFakeTransport transport;
};

} // namespace

TEST_F(RequestTest, ConnectionGetsUrlMethodAndUserAgent)
{
    FixedApp app;
    // A null method becomes GET. The built-in agent is used both without a host and when the host
    // returns an empty string.
    struct Case {
        const wchar_t* method;
        INyxarCmn_App* host;
        const wchar_t* hostAgent;
        std::wstring sentMethod, sentAgent;
    };
    const Case cases[] = {
        {nullptr, nullptr, L"", L"GET", L"Pictrix 2025"},
        {L"PUT", &app, L"", L"PUT", L"Pictrix 2025"},
        {L"HEAD", &app, L"Host/7.1", L"HEAD", L"Host/7.1"},
    };
    for (const Case& c : cases) {
        app.agent = c.hostAgent;
        // Must come before the constructor, which already passes the agent on when it creates the
        // connection.
        NyxComponent::SetAppInterface(c.host);
        Request request(L"http://example.test/x", c.method);
        EXPECT_EQ(transport->Last().url, L"http://example.test/x");
        EXPECT_EQ(transport->Last().method, c.sentMethod);
        EXPECT_EQ(transport->Last().userAgent, c.sentAgent);
        EXPECT_EQ(transport->Last().referrer, L"");
        // Construction only creates the connection; no setting is sent to it yet.
        EXPECT_TRUE(transport->Last().calls.empty());
    }
    // Removes the pointer to the local app before that object goes out of scope.
    NyxComponent::SetAppInterface(nullptr);
}

TEST_F(RequestTest, HeaderSettersKeepOneEntryPerName)
{
    Request request(L"http://example.test/", nullptr);
    request.SetContentType(L"text/plain");
    // Names match without regard to case. The new value replaces the old one, while the first
    // spelling and the position in the list stay.
    request.SetHeader(L"content-type", L"application/json");
    request.AppendHeader(L"X-List", L"a");
    // Appending to an existing name joins the values with a comma and a space, giving "a, b" under
    // the first spelling.
    request.AppendHeader(L"x-list", L"b");
    request.SetAccept(L"*/*");
    request.SetTransferEncoding(L"chunked");
    // The largest uint64_t value; a conversion through a signed type would print -1.
    request.SetContentLength(18446744073709551615ull);
    const HeaderList expected{{L"Content-Type", L"application/json"},
                              {L"X-List", L"a, b"},
                              {L"Accept", L"*/*"},
                              {L"Transfer-Encoding", L"chunked"},
                              {L"Content-Length", L"18446744073709551615"}};
    EXPECT_EQ(OpenedHeaders(request), expected);
}

TEST_F(RequestTest, RangesBuildOneRangeHeader)
{
    const uint64_t omitted = Request::rangeValueOmitted;
    struct Case {
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        std::vector<int64_t> offsets;
        HeaderList expected;
    };
    // An omitted end leaves the range open, as in 1000-, and an omitted start asks for the last
    // bytes, as in -500. With both omitted no header is sent. A single offset is a suffix if
    // negative and a start otherwise. INT64_MIN has no positive counterpart in int64_t, so its
    // digits cannot come from plain negation.
    const Case cases[] = {
        {{{0, 499}, {1000, omitted}}, {}, {{L"Range", L"bytes=0-499, 1000-"}}},
        {{{omitted, 500}}, {}, {{L"Range", L"bytes=-500"}}},
        {{{omitted, omitted}}, {}, {}},
        {{}, {-500}, {{L"Range", L"bytes=-500"}}},
        {{}, {0}, {{L"Range", L"bytes=0-"}}},
        {{}, {INT64_MIN}, {{L"Range", L"bytes=-9223372036854775808"}}},
    };
    for (const Case& c : cases) {
        Request request(L"http://example.test/", nullptr);
        for (auto [first, last] : c.ranges)
            request.AddRange(first, last);
        for (int64_t offset : c.offsets)
            request.AddRange(offset);
        EXPECT_EQ(OpenedHeaders(request), c.expected);
    }
}

TEST_F(RequestTest, BodyIsHandedOverInPiecesOf1024WithProgressValues)
{
    Request request(L"http://example.test/", L"POST");
    std::string body(2500, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats, so zeros and
    // high bytes are covered and a shift by a few bytes breaks the comparison.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7);
    EXPECT_TRUE(request.SetRequestBody(body.data(), body.size()));
    const HeaderList headers = OpenedHeaders(request);
    EXPECT_EQ(headers, (HeaderList{{L"Content-Length", L"2500"}}));

    const auto& connection = transport->Last();
    // Open comes before the first piece, and SendRequest only after the last one.
    EXPECT_EQ(connection.calls,
              (std::vector<std::string>{"Open", "WriteRequestData", "WriteRequestData", "WriteRequestData",
                                        "SendRequest", "GetResponseHeaders"}));
    ASSERT_EQ(connection.pieces.size(), 3u);
    EXPECT_EQ(connection.pieces[0].bytes.size(), 1024u);
    EXPECT_EQ(connection.pieces[1].bytes.size(), 1024u);
    // What is left after two full pieces: 2500 - 2 * 1024 = 452.
    EXPECT_EQ(connection.pieces[2].bytes.size(), 452u);
    EXPECT_EQ(connection.pieces[0].bytes + connection.pieces[1].bytes + connection.pieces[2].bytes, body);
    for (size_t i = 0; i < 3; ++i) {
        // Counts the bytes sent before this piece, so 0, 1024 and 2048; the total stays the same
        // throughout.
        EXPECT_EQ(connection.pieces[i].sentSoFar, i * 1024);
        EXPECT_EQ(connection.pieces[i].total, 2500u);
    }
}

TEST_F(RequestTest, BodyFromStreamStartsAtItsPosition)
{
    NyxUtils::Stream stream = NyxUtils::MemStream::OpenOnCopy("skip:rest", 9);
    // Skips the 5 bytes of "skip:", which leaves 9 - 5 = 4 for both the length header and the
    // body.
    ASSERT_TRUE(stream.Seek(5));
    Request request(L"http://example.test/", L"POST");
    EXPECT_TRUE(request.SetRequestBody(stream));
    EXPECT_EQ(OpenedHeaders(request), (HeaderList{{L"Content-Length", L"4"}}));
    EXPECT_EQ(transport->Last().pieces.at(0).bytes, "rest");
}

TEST_F(RequestTest, DeclinedOrOvercountedPieceEndsTheUploadUnsent)
{
    for (bool decline : {true, false}) {
        // Queued before the request is constructed, because that is when the connection takes its
        // script.
        transport->scripts.push_back({});
        // Declining index 1 lets the first 1024 bytes through, so two pieces are offered. With
        // extraWritten the first piece already reports 1025 of 1024 bytes, and the upload ends
        // after one.
        if (decline)
            transport->scripts.back().declinePiece = 1;
        else
            transport->scripts.back().extraWritten = 1;
        Request request(L"http://example.test/", L"POST");
        // The temporary string is gone after this statement, so the request needs its own copy of
        // the bytes before GetResponse uploads them.
        request.SetRequestBody(std::string(3000, 'x').c_str(), 3000);
        Response response = request.GetResponse();
        const auto& connection = transport->Last();
        EXPECT_EQ(connection.pieces.size(), decline ? 2u : 1u);
        EXPECT_EQ(std::count(connection.calls.begin(), connection.calls.end(), "SendRequest"), 0);
        EXPECT_EQ(connection.state, NotSent);
        // The state is still NotSent, so the response is neither usable nor failed; the two checks
        // are not opposites.
        EXPECT_FALSE(response);
        EXPECT_FALSE(response.IsFailed());
    }
}

TEST_F(RequestTest, BodySettersRefuseOnceNotNotSent)
{
    Request request(L"http://example.test/", L"POST");
    // Forced from outside, as nothing has been sent. Each setter below has to refuse on the state
    // alone.
    transport->Last().state = Failed;
    EXPECT_FALSE(request.SetRequestBody("12345", 5));
    EXPECT_FALSE(request.SetRequestBody(NyxStringViewT<char>("abc")));
    EXPECT_FALSE(request.SetRequestBody(NyxUtils::Memory::Buffer(4)));
    Json::Variant value;
    EXPECT_FALSE(request.SetRequestBodyAndContentType(value));
    EXPECT_FALSE(request);
    transport->Last().state = NotSent;
    // The refused setters leave no Content-Length behind, but the JSON setter's Content-Type
    // remains in the list. The state goes back to NotSent first so that the request can open.
    EXPECT_EQ(OpenedHeaders(request), (HeaderList{{L"Content-Type", L"application/json; charset=utf-8"}}));
    EXPECT_TRUE(transport->Last().pieces.empty());
}

TEST_F(RequestTest, BodySettersSetContentLengthFromTheirBytes)
{
    struct Case {
        std::function<bool(Request&)> set;
        std::string bytes;
    };
    NyxUtils::Memory::Buffer buffer;
    // The zero in the middle shows that the length is taken from the buffer and not found by
    // searching for a terminator.
    buffer.Append("b\0f", 3, 1);
    const Case cases[] = {
        {[](Request& r) { return r.SetRequestBody(NyxStringViewT<char>("hello")); }, "hello"},
        {[](Request& r) { return r.SetRequestBody("a\0b", 3); }, std::string("a\0b", 3)},
        {[&](Request& r) { return r.SetRequestBody(buffer); }, std::string("b\0f", 3)},
    };
    for (const Case& c : cases) {
        Request request(L"http://example.test/", L"POST");
        EXPECT_TRUE(c.set(request));
        // The setter adds the length and nothing else; a content type would make this exact
        // comparison fail.
        EXPECT_EQ(OpenedHeaders(request),
                  (HeaderList{{L"Content-Length", NyxUtils::String::ToStringW(c.bytes.size())}}));
        EXPECT_EQ(transport->Last().pieces.at(0).bytes, c.bytes);
    }
}

TEST_F(RequestTest, JsonBodyIsUtf8WithTheJsonContentType)
{
    Json::Variant value;
    NyxStringT<wchar_t> error;
    // Ends the test if parsing fails, since the rest needs a filled value.
    ASSERT_TRUE(Json::Parse(NyxStringViewT<wchar_t>(L"{\"name\":\"\u00e9\"}"), value, error));
    Request request(L"http://example.test/", L"POST");
    EXPECT_TRUE(request.SetRequestBodyAndContentType(value));
    // Built with the same serializer, so the check concerns the conversion and the transfer, not
    // the layout of the JSON text.
    const std::string expected = NyxStringT<char>(Json::ValueToString(value, true)).GetString();
    const HeaderList headers = OpenedHeaders(request);
    EXPECT_EQ(headers[0], (std::pair<NyxStringT<wchar_t>, NyxStringT<wchar_t>>{
                              L"Content-Type", L"application/json; charset=utf-8"}));
    EXPECT_EQ(transport->Last().pieces.at(0).bytes, expected);
}

TEST_F(RequestTest, SecondGetResponseIsEmptyAndOpensOnce)
{
    Request request(L"http://example.test/", nullptr);
    request.SetHeader(L"X-A", L"1");
    Response first = request.GetResponse();
    EXPECT_TRUE(first.IsSuccessful());
    EXPECT_TRUE(request.HasResponse());
    // A repeated call yields a failed response and does not reach the connection again, as the
    // single Open below confirms.
    Response second = request.GetResponse();
    EXPECT_TRUE(second.IsFailed());
    EXPECT_EQ(std::count(transport->Last().calls.begin(), transport->Last().calls.end(), "Open"), 1);
    EXPECT_EQ(transport->Last().opened, (HeaderList{{L"X-A", L"1"}}));
}

TEST_F(RequestTest, SettingsGoStraightToTheConnection)
{
    Request request(L"http://example.test/", nullptr);
    int progress = 0;
    request.SetUILanguage(0x0407);
    request.SetAllowAutoRedirect(false);
    request.SetKeepAlive(false);
    request.SetTimeout(NyxUtils::TimeDelta::FromTicks(123));
    // The increment comes before the comparison, so the callback returns true and never asks to
    // stop.
    request.SetRequestProgressCallback([&](uint64_t, uint64_t) { return ++progress > 0; });
    request.SetResponseProgressCallback([&](uint64_t, uint64_t) { return ++progress > 0; });
    // Abort and Close both arrive as a Close on the connection, hence the two entries at the end
    // of the list.
    request.Abort();
    request.Close();
    auto& connection = transport->Last();
    EXPECT_EQ(connection.calls,
              (std::vector<std::string>{"SetUILanguage", "SetAllowAutoRedirect", "SetKeepAlive", "SetTimeout",
                                        "SetRequestProgressCallback", "SetResponseProgressCallback", "Close",
                                        "Close"}));
    EXPECT_EQ(connection.language, 0x0407);
    EXPECT_EQ(connection.autoRedirect, false);
    EXPECT_EQ(connection.keepAlive, false);
    EXPECT_EQ(connection.timeoutTicks, 123);
    // Runs the callbacks held by the fake; a count of 2 proves that both setters passed on the
    // real ones.
    connection.requestProgress(0, 0);
    connection.responseProgress(0, 0);
    EXPECT_EQ(progress, 2);
}

TEST_F(RequestTest, MoveLeavesTheSourceWithoutConnection)
{
    Request source(L"http://example.test/", nullptr);
    EXPECT_TRUE(source);
    Request target(std::move(source));
    // A request converts to false once its connection has been moved away.
    EXPECT_FALSE(source);
    EXPECT_TRUE(target);
    // A request that was moved from can be assigned to again and is then usable, while target in
    // turn loses its connection.
    source = std::move(target);
    EXPECT_TRUE(source);
    EXPECT_FALSE(target);
}
