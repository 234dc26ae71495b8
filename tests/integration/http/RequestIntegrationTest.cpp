// Requests through the whole stack: progress callbacks, time-outs, aborts, broken and refused
// connections, certificates, and headers that must never reach the wire.
#include "HttpPeer.h"
#include "HttpRequest.h"

#include <wininet.h>

#include <NyxPath.h>
#include <NyxText.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace NyxWeb::Http;

namespace {

using Progress = std::vector<std::pair<uint64_t, uint64_t>>;

// Asks the platform for the text of the code at run time, so the expected messages follow the
// system they run on and need no fixed wording here.
NyxStringT<wchar_t> WinINetText(DWORD code)
{
    return SystemIO::Error::GetMessageW(code, L"WININET.DLL", 0x0400);
}

class RequestIntegrationTest : public NyxTest::HttpPeerTest {
  protected:
    // Runs `work` and aborts `request` from another thread once it has run for a moment.
    template <typename Work> std::chrono::milliseconds AbortWhile(Request& request, Work work)
    {
        const auto start = std::chrono::steady_clock::now();
        std::thread aborter([&] {
            // The pause lets the work reach its blocking call first; an abort that came earlier
            // would test a different case.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            request.Abort();
        });
        work();
        // The join keeps request valid for the thread and puts the 300 ms pause into the result,
        // so a bound of 5 s leaves about 4.7 s for the abort itself.
        aborter.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start);
    }
};

} // namespace

TEST_F(RequestIntegrationTest, ProgressCallbacksSeeTheBytesSoFarAndTheTotal)
{
    Request request(Url("/echo"), L"POST");
    const std::string body(2500, 'p');
    request.SetRequestBody(body.data(), body.size());
    Progress sent;
    request.SetRequestProgressCallback([&](uint64_t done, uint64_t total) {
        sent.emplace_back(done, total);
        return true;
    });
    Response response = request.GetResponse();
    ASSERT_TRUE(response.IsSuccessful());
    // The callback runs before each piece with the count already handed over: 2500 bytes go as
    // 1024, 1024 and 452, and there is no closing call at 2500.
    EXPECT_EQ(sent, (Progress{{0, 2500}, {1024, 2500}, {2048, 2500}}));
    EXPECT_EQ(NyxTest::Echo(response).body, body);

    for (const char* route : {"/bytes/3000", "/chunked/3000?piece=1000"}) {
        Request download(Url(route), nullptr);
        Progress received;
        download.SetResponseProgressCallback([&](uint64_t done, uint64_t total) {
            received.emplace_back(done, total);
            return true;
        });
        EXPECT_EQ(download.GetResponse().GetResponseData().size(), 3000u);
        const bool announced = route[1] == 'b';
        // With an announced length there is one call, made before any bytes are counted. Without
        // one the total is 0 for unknown and the calls follow steps of 1024, with a last one at
        // 3000, although the server is asked for pieces of 1000: the steps do not follow the chunk
        // borders.
        const Progress expected =
            announced ? Progress{{0, 3000}} : Progress{{0, 0}, {1024, 0}, {2048, 0}, {3000, 0}};
        EXPECT_EQ(received, expected) << route;
    }
}

TEST_F(RequestIntegrationTest, DeclinedUploadIsNeverSent)
{
    Request request(Url("/echo"), L"POST");
    request.SetRequestBody("data that is not wanted", 23);
    request.SetRequestProgressCallback([](uint64_t, uint64_t) { return false; });
    Response response = request.GetResponse();
    // Declining is a third outcome beside success and failure: the response tests false but
    // carries no error, and the request holds no response.
    EXPECT_FALSE(response);
    EXPECT_FALSE(response.IsFailed());
    EXPECT_FALSE(request.HasResponse());
}

TEST_F(RequestIntegrationTest, UploadWithADeclinedPieceNeverGoesOutEvenWhenAskedAgain)
{
    const std::string body = NyxTest::Pattern(3000); // pieces of 1024, 1024 and 952 bytes
    for (int declined : {0, 1, 2}) {
        const std::string tag = "declined-" + std::to_string(declined);
        Request request(PeerUrl("/record/" + tag), L"POST");
        request.SetHeader(L"X-Caller", L"kept");
        request.SetRequestBody(body.data(), body.size());
        int pieces = 0;
        // Refuses the piece whose index is declined: with 1, the first call returns true and the
        // second false, which leaves pieces at 2.
        request.SetRequestProgressCallback([&](uint64_t, uint64_t) { return pieces++ != declined; });
        Response first = request.GetResponse();
        EXPECT_FALSE(first) << tag;
        EXPECT_FALSE(first.IsFailed()) << tag;
        EXPECT_EQ(first.GetErrorCode(), 0u) << tag;

        // Asked again, it fails rather than send the rest of the body without its headers.
        Response again = request.GetResponse();
        EXPECT_TRUE(again.IsFailed()) << tag;
        EXPECT_EQ(again.GetErrorCode(), static_cast<uint32_t>(ERROR_INTERNET_OPERATION_CANCELLED)) << tag;
        EXPECT_EQ(again.GetErrorMessage(), WinINetText(ERROR_INTERNET_OPERATION_CANCELLED)) << tag;
        // The second GetResponse must not offer pieces again: the count is still that of the first
        // attempt.
        EXPECT_EQ(pieces, declined + 1) << tag;
        // Pieces accepted before the refusal must not have gone out either, so the record is empty
        // even when declined is 2 and 2048 bytes had been taken.
        EXPECT_TRUE(NyxTest::Recorded(PeerUrl("/recorded/" + tag)).empty()) << tag;
    }

    // The same upload with every piece taken arrives whole, headers and all: the record is there.
    Request whole(PeerUrl("/record/whole"), L"POST");
    whole.SetHeader(L"X-Caller", L"kept");
    whole.SetRequestBody(body.data(), body.size());
    whole.SetRequestProgressCallback([](uint64_t, uint64_t) { return true; });
    ASSERT_TRUE(whole.GetResponse().IsSuccessful());
    const auto received = NyxTest::Recorded(PeerUrl("/recorded/whole"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, L"POST");
    EXPECT_EQ(received[0].Header(L"X-Caller"), L"kept");
    EXPECT_EQ(received[0].Header(L"Content-Length"), L"3000");
    EXPECT_EQ(received[0].body, body);
}

TEST_F(RequestIntegrationTest, AbortBeforeOrWhileTheBodyIsHandedOverSendsNothing)
{
    const std::string body = NyxTest::Pattern(3000);
    // -1 aborts before GetResponse; otherwise another thread aborts while that piece is offered.
    for (int abortAt : {-1, 0, 1, 2}) {
        const std::string tag = "aborted-" + std::to_string(abortAt + 1);
        Request request(PeerUrl("/record/" + tag), L"POST");
        request.SetRequestBody(body.data(), body.size());
        int pieces = 0;
        request.SetRequestProgressCallback([&](uint64_t, uint64_t) {
            // The abort has finished before the callback returns, so the piece is still accepted
            // with true and the abort alone has to stop the upload. Abort must therefore be able
            // to return while another thread is inside this callback; waiting for it would hang
            // here.
            if (pieces++ == abortAt)
                std::thread([&] { request.Abort(); }).join();
            return true;
        });
        // An abort before the start is remembered: GetResponse then fails without offering a
        // piece.
        if (abortAt < 0)
            request.Abort();
        Response response = request.GetResponse();
        EXPECT_TRUE(response.IsFailed()) << tag;
        EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(ERROR_INTERNET_OPERATION_CANCELLED)) << tag;
        EXPECT_EQ(response.GetErrorMessage(), WinINetText(ERROR_INTERNET_OPERATION_CANCELLED)) << tag;
        EXPECT_FALSE(request) << tag;
        EXPECT_EQ(pieces, abortAt + 1) << tag;
        EXPECT_TRUE(NyxTest::Recorded(PeerUrl("/recorded/" + tag)).empty()) << tag;
    }
}

TEST_F(RequestIntegrationTest, ByteRangeHeaderReachesTheServer)
{
    Request request(Url("/echo"), nullptr);
    request.AddRange(0, 499);
    // One signed argument below zero asks for the last 100 bytes. Both ranges join in a single
    // header, in the order they were added.
    request.AddRange(int64_t{-100});
    request.SetAccept(L"application/json, text/plain");
    const NyxTest::Echo echo(request.GetResponse());
    EXPECT_EQ(echo.Header(L"Range"), L"bytes=0-499, -100");
    EXPECT_EQ(echo.Header(L"Accept"), L"application/json, text/plain");
}

TEST_F(RequestIntegrationTest, TimeoutEndsAWaitForASlowServer)
{
    Request request(Url("/slow-head/5000"), nullptr);
    request.SetTimeout(NyxUtils::TimeDelta::FromMilliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    Response response = request.GetResponse();
    EXPECT_TRUE(response.IsFailed());
    EXPECT_EQ(response.GetErrorMessage(), WinINetText(ERROR_INTERNET_TIMEOUT));
    EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(ERROR_INTERNET_TIMEOUT));
    // The bound lies below the 5 s the server waits, so an answer that simply arrived late could
    // not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(RequestIntegrationTest, AbortEndsABlockedSendPromptly)
{
    Request request(Url("/slow-head/60000"), nullptr);
    Response response;
    const auto took = AbortWhile(request, [&] { response = request.GetResponse(); });
    EXPECT_TRUE(response.IsFailed());
    EXPECT_EQ(response.GetErrorMessage(), WinINetText(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(RequestIntegrationTest, AbortEndsABlockedBodyReadPromptly)
{
    Request request(Url("/slow-body/60000?size=100000"), nullptr);
    // The head has already arrived here, so the request counts as successful; the blocking happens
    // in the later GetResponseData, which is what the abort has to end.
    Response response = request.GetResponse();
    ASSERT_TRUE(response.IsSuccessful());
    size_t size = 99;
    const auto took = AbortWhile(request, [&] { size = response.GetResponseData().size(); });
    EXPECT_LE(size, 50000u);
    // The same response that was successful before the read now reports failure, so errors have to
    // be checked again after reading the body.
    EXPECT_TRUE(response.IsFailed());
    EXPECT_EQ(response.GetErrorMessage(), WinINetText(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(RequestIntegrationTest, AnnouncedLengthBeyondWhatArrivesIsNotTrusted)
{
    Request request(PeerUrl("/lie/1000000000000000/10"), nullptr);
    Response response = request.GetResponse();
    ASSERT_TRUE(response);
    // Reading comes before the check for failure, since the shortfall shows while the body is
    // read. Memory must grow with what arrives: a buffer of the announced 10^15 bytes could not be
    // had.
    const std::vector<uint8_t>& data = response.GetResponseData();
    EXPECT_LE(data.size(), 10u);
    EXPECT_TRUE(response.IsFailed()); // the transfer broke off: the platform says so
}

TEST_F(RequestIntegrationTest, RefusedPortFailsWithThePlatformsMessage)
{
    NyxTest::RefusingPort refusing;
    const NyxStringT<wchar_t> url =
        L"http://127.0.0.1:" + NyxUtils::String::ToStringW(refusing.Port()) + L"/";
    Request request(url, nullptr);
    Response response = request.GetResponse();
    EXPECT_TRUE(response.IsFailed());
    // -1 stands for no status at all, as no answer came.
    EXPECT_EQ(response.GetStatusCode(), -1);
    EXPECT_EQ(response.GetErrorMessage(), WinINetText(ERROR_INTERNET_CANNOT_CONNECT));
    // Keeps the comparison above from passing on two empty strings.
    EXPECT_FALSE(response.GetErrorMessage().IsEmpty());
    EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(ERROR_INTERNET_CANNOT_CONNECT));
    EXPECT_FALSE(request);
}

TEST_F(RequestIntegrationTest, HeaderWithLineBreakNeverReachesTheServer)
{
    Request request(Url("/echo"), nullptr);
    // Sent as it stands, the line break would end X-Note and make X-Injected a header of its own.
    // The whole request is refused instead of going out with a shortened value.
    request.SetHeader(L"X-Note", L"fine\r\nX-Injected: yes");
    Response response = request.GetResponse();
    EXPECT_TRUE(response.IsFailed());
    EXPECT_EQ(response.GetErrorMessage(), WinINetText(ERROR_HTTP_INVALID_HEADER));
    EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(ERROR_HTTP_INVALID_HEADER));
}

TEST(HttpsIntegration, TrustedCertificateWorksAndAnUntrustedOneFailsWithThePlatformsMessage)
{
    // Declared outside the loop so that both rounds run with the same trusted root and differ just
    // in the certificate the server presents.
    NyxTest::ScopedTestCa trust;
    for (auto certificate :
         {NyxTest::NginxServer::Certificate::Trusted, NyxTest::NginxServer::Certificate::Untrusted}) {
        NyxTest::NginxServer::Options options;
        options.tls = true;
        options.certificate = certificate;
        NyxTest::NginxServer nginx(options);
        NyxTest::WriteFileBytes(nginx.Root() + "/a.txt", "secure hello");
        Request request(NyxStringT<wchar_t>(nginx.Url("/a.txt").c_str()), nullptr);
        Response response = request.GetResponse();
        if (certificate == NyxTest::NginxServer::Certificate::Trusted) {
            ASSERT_TRUE(response.IsSuccessful()) << NyxStringT<char>(response.GetErrorMessage()).GetString();
            EXPECT_EQ(response.GetResponseString(), L"secure hello");
            EXPECT_EQ(response.GetErrorCode(), 0u);
        } else {
            EXPECT_TRUE(response.IsFailed());
            EXPECT_EQ(response.GetErrorMessage(), WinINetText(ERROR_INTERNET_INVALID_CA));
            EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(ERROR_INTERNET_INVALID_CA));
        }
    }
}

TEST(NginxIntegration, ByteRangesComeBackAsPartialContent)
{
    NyxTest::NginxServer nginx;
    const std::string file = NyxTest::Pattern(10000);
    NyxTest::WriteFileBytes(nginx.Root() + "/f.bin", file);
    const NyxStringT<wchar_t> url(nginx.Url("/f.bin").c_str());
    struct Case {
        std::function<void(Request&)> range;
        std::string bytes;
    };
    // The four forms of a range on a file of 10000 bytes: 100 to 199 includes both ends and gives
    // 100 bytes, -50 gives the tail from 9950, 9990 alone gives the last 10, and an omitted end
    // runs from 9000 to the end of the file.
    const Case cases[] = {
        {[](Request& r) { r.AddRange(100, 199); }, file.substr(100, 100)},
        {[](Request& r) { r.AddRange(int64_t{-50}); }, file.substr(9950)},
        {[](Request& r) { r.AddRange(int64_t{9990}); }, file.substr(9990)},
        {[](Request& r) { r.AddRange(9000, Request::rangeValueOmitted); }, file.substr(9000)},
    };
    for (const Case& c : cases) {
        Request request(url, nullptr);
        c.range(request);
        Response response = request.GetResponse();
        // A server that ignored the range would send the whole file with 200.
        EXPECT_EQ(response.GetStatusCode(), 206);
        EXPECT_EQ(NyxTest::BytesOf(response.GetResponseData()), c.bytes);
    }
    Request two(url, nullptr);
    two.AddRange(0, 9);
    two.AddRange(20, 29);
    Response response = two.GetResponse();
    EXPECT_EQ(response.GetStatusCode(), 206);
    EXPECT_EQ(response.GetContentType(), L"multipart/byteranges");
    const std::string body = NyxTest::BytesOf(response.GetResponseData());
    // Several ranges come in one body, with boundaries and headers around each part, so the bytes
    // are searched for instead of compared with the whole.
    EXPECT_NE(body.find(file.substr(0, 10)), std::string::npos);
    EXPECT_NE(body.find(file.substr(20, 10)), std::string::npos);
}
