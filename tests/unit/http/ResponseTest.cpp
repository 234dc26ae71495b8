// Responses and response streams over a scripted connection: success rules, header lookups, the
// body cache and how it is read, decoding, and the stream's position-only seeking.
#include "FakeTransport.h"
#include "HttpRequest.h"
#include "HttpResponseStream.h"

#include <gtest/gtest.h>

using namespace NyxWeb::Http;
using NyxTest::Script;

namespace {

class ResponseTest : public ::testing::Test {
  protected:
    Response Receive(Script script)
    {
        transport->scripts.push_back(std::move(script));
        Request request(L"http://example.test/", nullptr);
        return request.GetResponse();
    }
    Response Receive(HeaderList headers, std::string body)
    {
        Script script;
        script.headers = std::move(headers);
        script.body = std::move(body);
        return Receive(std::move(script));
    }
    std::vector<NyxTest::FakeConnection::Read>& Reads() { return transport->Last().reads; }

    NyxTest::ScopedFakeTransport transport;
};

std::string Bytes(const std::vector<uint8_t>& data)
{
    return std::string(data.begin(), data.end());
}

} // namespace

TEST_F(ResponseTest, DefaultConstructedResponseIsEmptyAndFailed)
{
    const Response response;
    EXPECT_FALSE(response);
    EXPECT_FALSE(response.IsSuccessful());
    EXPECT_TRUE(response.IsFailed());
    EXPECT_EQ(response.GetStatusCode(), -1);
    EXPECT_TRUE(response.GetStatusText().IsEmpty());
    EXPECT_TRUE(response.GetErrorMessage().IsEmpty());
    EXPECT_TRUE(response.GetHeaders().empty());
    EXPECT_EQ(response.GetContentLengthIfAvailable(), -1);
    EXPECT_TRUE(response.GetResponseData().empty());
    EXPECT_TRUE(response.GetResponseString().IsEmpty());
    EXPECT_FALSE(response.GetResponseStream());
}

TEST_F(ResponseTest, StatusDecidesSuccessWhileTheResponseStaysSent)
{
    for (int status : {100, 200, 302, 399, 400, 404, 500}) {
        Script script;
        script.status = status;
        script.statusText = L"Reason " + std::to_wstring(status);
        const Response response = Receive(script);
        const bool success = status < 400;
        EXPECT_EQ(response.IsSuccessful(), success) << status;
        EXPECT_TRUE(response);
        EXPECT_FALSE(response.IsFailed());
        EXPECT_EQ(response.GetStatusCode(), status);
        EXPECT_EQ(response.GetErrorMessage(), script.statusText);
    }
}

TEST_F(ResponseTest, UnsentAndFailedResponses)
{
    Script unsent;
    unsent.stateAfterSend = NotSent;
    const Response notSent = Receive(unsent);
    EXPECT_FALSE(notSent);
    EXPECT_FALSE(notSent.IsSuccessful());
    EXPECT_FALSE(notSent.IsFailed());
    EXPECT_EQ(notSent.GetStatusCode(), -1);
    EXPECT_TRUE(notSent.GetErrorMessage().IsEmpty());
    EXPECT_FALSE(notSent.GetResponseStream());

    Script failed;
    failed.stateAfterSend = Failed;
    const Response failure = Receive(failed);
    transport->Last().errorMessage = L"cannot connect";
    EXPECT_TRUE(failure.IsFailed());
    EXPECT_EQ(failure.GetErrorMessage(), L"cannot connect");
    EXPECT_TRUE(failure.GetStatusText().IsEmpty());
}

TEST_F(ResponseTest, HeaderLookupsIgnoreCaseAndTakeTheFirst)
{
    const Response response = Receive({{L"X-Dup", L"first"},
                                       {L"x-dup", L"second"},
                                       {L"X-Empty", L""},
                                       {L"content-type", L"text/html; Charset=\"ISO-8859-1\""},
                                       {L"Content-Encoding", L"gzip"},
                                       {L"Transfer-Encoding", L"chunked"}},
                                      "");
    EXPECT_EQ(response.GetHeader(L"X-DUP"), L"first");
    EXPECT_TRUE(response.GetHeader(L"X-Empty").IsEmpty());
    EXPECT_TRUE(response.GetHeader(L"X-Absent").IsEmpty());
    EXPECT_EQ(response.GetContentType(), L"text/html");
    EXPECT_EQ(response.GetCharacterSet(), L"ISO-8859-1");
    EXPECT_EQ(response.GetContentEncoding(), L"gzip");
    EXPECT_EQ(response.GetTransferEncoding(), L"chunked");
    EXPECT_EQ(response.GetHeaders().size(), 6u);
}

TEST_F(ResponseTest, ContentLengthIsReadLikeTheRuntimesConversion)
{
    struct Case {
        const wchar_t* value; // null: no header
        bool has;
        int64_t length;
        uint64_t streamSize;
    };
    const Case cases[] = {
        {nullptr, false, -1, 0},
        {L"", false, -1, 0},
        {L"42", true, 42, 42},
        {L"  +17xyz", true, 17, 17},
        {L"abc", true, 0, 0},
        {L"-5", true, -5, 0},
        {L"99999999999999999999", true, INT64_MAX, INT64_MAX},
    };
    for (const Case& c : cases) {
        HeaderList headers;
        if (c.value)
            headers.emplace_back(L"Content-Length", c.value);
        const Response response = Receive(headers, "");
        EXPECT_EQ(response.HasContentLength(), c.has);
        EXPECT_EQ(response.GetContentLengthIfAvailable(), c.length);
        STATSTG stat{};
        ASSERT_EQ(response.GetResponseStream()->Stat(&stat, STATFLAG_NONAME), S_OK);
        EXPECT_EQ(stat.cbSize.QuadPart, c.streamSize);
    }
}

TEST_F(ResponseTest, AnnouncedBodyIsTakenByOneRead)
{
    const Response response = Receive({{L"Content-Length", L"5000"}}, std::string(5000, 'z'));
    EXPECT_EQ(response.GetResponseData().size(), 5000u);
    ASSERT_EQ(Reads().size(), 1u);
    EXPECT_EQ(Reads()[0].size, 5000u);
    EXPECT_EQ(Reads()[0].receivedSoFar, 0u);
    EXPECT_EQ(Reads()[0].total, 5000u);
}

// A short read is not yet the end: the next read, of 0 bytes, is (or reports the break).
TEST_F(ResponseTest, UnannouncedBodyIsReadInPiecesOf1024UntilAnEmptyOne)
{
    struct Case {
        size_t size;
        size_t reads;
    };
    for (const Case c : {Case{1000, 2}, Case{2048, 3}, Case{0, 1}}) {
        const Response response = Receive({}, std::string(c.size, 'q'));
        EXPECT_EQ(response.GetResponseData().size(), c.size);
        ASSERT_EQ(Reads().size(), c.reads);
        for (size_t i = 0; i < c.reads; ++i) {
            EXPECT_EQ(Reads()[i].size, 1024u);
            EXPECT_EQ(Reads()[i].receivedSoFar, std::min(i * 1024, c.size));
            EXPECT_EQ(Reads()[i].total, 0u);
        }
    }
}

TEST_F(ResponseTest, CacheHoldsExactlyWhatArrived)
{
    // A server that announces far more than it sends, a transfer cut off, a callback that stops.
    Script huge;
    huge.headers = {{L"Content-Length", L"1000000000000000"}};
    huge.body = "only ten b";
    const Response lying = Receive(huge);
    EXPECT_EQ(Bytes(lying.GetResponseData()), "only ten b");
    EXPECT_TRUE(lying.IsSuccessful());

    Script broken;
    broken.headers = {{L"Content-Length", L"100"}};
    broken.body = std::string(100, 'b');
    broken.readChunk = 30;
    broken.failReadAt = 70;
    const Response cut = Receive(broken);
    EXPECT_EQ(cut.GetResponseData().size(), 60u);
    EXPECT_TRUE(cut.IsFailed());
    EXPECT_EQ(cut.GetErrorMessage(), L"the read failed");
    EXPECT_EQ(cut.GetHeaders().size(), 1u);
    const size_t readsSoFar = Reads().size();
    cut.GetResponseData();
    EXPECT_EQ(Reads().size(), readsSoFar); // no second attempt

    Script declined;
    declined.headers = {{L"Content-Length", L"10"}};
    declined.body = "0123456789";
    transport->scripts.push_back(declined);
    Request request(L"http://example.test/", nullptr);
    request.SetResponseProgressCallback([](uint64_t, uint64_t) { return false; });
    const Response stopped = request.GetResponse();
    EXPECT_TRUE(stopped.GetResponseData().empty());
    EXPECT_TRUE(stopped.IsSuccessful());
}

TEST_F(ResponseTest, TextIsDecodedOnceByTheCharsetOfTheContentType)
{
    struct Case {
        const wchar_t* contentType;
        std::string body;
        std::wstring text;
    };
    const Case cases[] = {
        {L"text/plain; charset=ISO-8859-1", "caf\xe9", L"caf\u00e9"},
        {L"text/plain", "caf\xc3\xa9", L"caf\u00e9"},
        {nullptr, "\xe2\x82\xac", L"\u20ac"},
    };
    for (const Case& c : cases) {
        HeaderList headers;
        if (c.contentType)
            headers.emplace_back(L"Content-Type", c.contentType);
        const Response response = Receive(headers, c.body);
        EXPECT_EQ(response.GetResponseString(), c.text);
        const size_t reads = Reads().size();
        EXPECT_EQ(response.GetResponseString(), c.text);
        EXPECT_EQ(Bytes(response.GetResponseData()), c.body);
        EXPECT_EQ(Reads().size(), reads) << "the body is read from the network once";
    }
}

TEST_F(ResponseTest, StreamAfterCachingReadsOnWhereTheConnectionStands)
{
    const Response response = Receive({{L"Content-Length", L"3"}}, "abc");
    EXPECT_EQ(Bytes(response.GetResponseData()), "abc");
    NyxUtils::Stream stream = response.GetResponseStream();
    EXPECT_EQ(stream.GetPosition(), 0u);
    char buffer[8];
    uint64_t read = 1;
    EXPECT_TRUE(stream.Read(buffer, sizeof buffer, read));
    EXPECT_EQ(read, 0u);
}

TEST_F(ResponseTest, MoveTakesConnectionHeadersAndCaches)
{
    Response source = Receive({{L"Content-Length", L"2"}}, "hi");
    source.GetResponseData();
    Response target(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_TRUE(source.GetHeaders().empty());
    EXPECT_TRUE(source.GetResponseData().empty());
    EXPECT_EQ(Bytes(target.GetResponseData()), "hi");
    EXPECT_EQ(Reads().size(), 1u);
}

TEST_F(ResponseTest, StreamSeekOnlyAsksForThePosition)
{
    Response response = Receive({{L"Content-Length", L"10"}}, "0123456789");
    NyxUtils::Stream stream = response.GetResponseStream();
    IStream* raw = stream.Get();
    char buffer[4];
    ULONG read = 0;
    ASSERT_EQ(raw->Read(buffer, 4, &read), S_OK);
    ASSERT_EQ(read, 4u);

    struct Case {
        int64_t move;
        DWORD origin;
        HRESULT result;
    };
    const Case cases[] = {
        {0, STREAM_SEEK_CUR, S_OK},
        {4, STREAM_SEEK_SET, S_OK},
        {0, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION},
        {1, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION},
        {0, STREAM_SEEK_END, STG_E_INVALIDFUNCTION},
        {4, 7, STG_E_INVALIDFUNCTION},
    };
    for (const Case& c : cases) {
        LARGE_INTEGER move;
        move.QuadPart = c.move;
        ULARGE_INTEGER position;
        position.QuadPart = 99;
        EXPECT_EQ(raw->Seek(move, c.origin, &position), c.result);
        EXPECT_EQ(position.QuadPart, c.result == S_OK ? 4u : 99u);
    }

    STATSTG stat{};
    ASSERT_EQ(raw->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, 10u);
    EXPECT_EQ(stat.grfMode, 0x08000000u);
    EXPECT_FALSE(stream.IsSeekable());
}

TEST_F(ResponseTest, StreamReadsGoToTheConnectionWithPositionAndSize)
{
    Script script;
    script.headers = {{L"Content-Length", L"6"}};
    script.body = "abcdef";
    script.readChunk = 4;
    Response response = Receive(script);
    NyxUtils::Stream stream = response.GetResponseStream();
    char buffer[16];
    uint64_t read = 0;
    std::string got;
    do {
        ASSERT_TRUE(stream.Read(buffer, sizeof buffer, read));
        got.append(buffer, read);
    } while (read);
    EXPECT_EQ(got, "abcdef");
    ASSERT_EQ(Reads().size(), 3u);
    EXPECT_EQ(Reads()[0].receivedSoFar, 0u);
    EXPECT_EQ(Reads()[1].receivedSoFar, 4u);
    EXPECT_EQ(Reads()[2].receivedSoFar, 6u);
    for (const auto& r : Reads())
        EXPECT_EQ(r.total, 6u);
    EXPECT_TRUE(stream.Read(buffer, sizeof buffer, read)); // after the end: success with nothing
    EXPECT_EQ(read, 0u);
}

TEST_F(ResponseTest, FailedStreamReadFailsTheConnectionAndKeepsItsText)
{
    Script script;
    script.body = "abc";
    script.failReadAt = 0;
    Response response = Receive(script);
    NyxUtils::Stream stream = response.GetResponseStream();
    char buffer[4];
    ULONG read = 77;
    EXPECT_TRUE(FAILED(stream->Read(buffer, sizeof buffer, &read)));
    EXPECT_EQ(read, 77u);
    EXPECT_EQ(transport->Last().state, Failed);
    EXPECT_EQ(stream.GetLastErrorMessage(), L"the read failed");
    EXPECT_EQ(response.GetErrorMessage(), L"the read failed");
    EXPECT_EQ(response.GetStatusCode(), -1);
    EXPECT_FALSE(Stream::CreateResponseStream(nullptr, 5));
}

TEST_F(ResponseTest, BodyLimitBoundsTheCacheAndFailsTheResponse)
{
    const std::string body(5000, 'b');
    struct Case {
        const char* name;
        const wchar_t* length; // Content-Length, or null for an unannounced body
        uint64_t limit;
        size_t kept;
        bool passed;
        size_t reads;
    } cases[] = {
        {"announced within", L"5000", 5000, 5000, false, 1},
        {"announced past: nothing is read", L"5000", 4999, 0, true, 0},
        {"announced 10^15", L"1000000000000000", 1 << 20, 0, true, 0},
        {"unannounced within", nullptr, 5000, 5000, false, 6},
        {"unannounced past: read up to the limit", nullptr, 2500, 2500, true, 3},
        {"unlimited by default", nullptr, Response::UnlimitedResponseData, 5000, false, 6},
    };
    for (const Case& c : cases) {
        HeaderList headers;
        if (c.length)
            headers.emplace_back(L"Content-Length", c.length);
        Script script;
        script.headers = headers;
        script.body = body;
        Response response = Receive(std::move(script));
        response.SetResponseDataLimit(c.limit);
        EXPECT_EQ(response.GetResponseData().size(), c.kept) << c.name;
        EXPECT_EQ(Reads().size(), c.reads) << c.name;
        const std::vector<std::string>& calls = transport->Last().calls;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Close"), c.passed ? 1 : 0) << c.name;
        EXPECT_EQ(response.IsFailed(), c.passed) << c.name;
        EXPECT_EQ(response.IsSuccessful(), !c.passed) << c.name;
        EXPECT_EQ(response.GetErrorCode(), c.passed ? 223u : 0u) << c.name;
        if (c.passed) {
            EXPECT_EQ(response.GetErrorMessage(), L"The response body is longer than the limit of " +
                                                      NyxStringT<wchar_t>(std::to_wstring(c.limit).c_str()) +
                                                      L" bytes.")
                << c.name;
            EXPECT_FALSE(response.GetResponseStream()) << c.name;
        }
    }
}
