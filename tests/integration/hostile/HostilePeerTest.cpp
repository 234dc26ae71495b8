// A hostile server (tests/servers/hostile_server.py) against the HTTP client, the JSON calls and the
// statistics upload: compression bombs, body lengths in doubt, answers that never end or announce
// 10^15 bytes. Each case checks the clean error and the bound: what the cache holds, and how far the
// process's memory grew while the call ran (sampled).
#include "AssertsStatisticServer.h"
#include "HttpHelpers.h"
#include "HttpRequest.h"
#include "JsonRequests.h"
#include "TestServer.h"

#include <wininet.h>

#include <NyxPath.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace NyxWeb::Http;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kMiB = 1 << 20;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks in quarantine (256 MiB of them), so the resident set grows by
// what was freed too, as far as the allocation pattern of the moment takes it; the heap's bytes in
// use are what the process holds.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

int64_t HeldBytes()
{
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
}
#else
// The resident set.
int64_t HeldBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}
#endif

// How far the memory the process holds rose above its level at the start while `work` ran.
int64_t MemoryGrowthDuring(const std::function<void()>& work)
{
    const int64_t start = HeldBytes();
    std::atomic<int64_t> peak{start};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak.load(), HeldBytes());
            std::this_thread::sleep_for(5ms);
        }
    });
    work();
    peak = std::max(peak.load(), HeldBytes());
    done = true;
    sampler.join();
    return peak.load() - start;
}

NyxStringT<wchar_t> WinINetText(DWORD code)
{
    return SystemIO::Error::GetMessageW(code, L"WININET.DLL", 0x0400);
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '.')
            out += static_cast<char>(c);
        else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

struct HostilePeer : ::testing::Test {
    NyxTest::TestServer server{"hostile_server.py"};

    NyxStringT<wchar_t> Url(const std::string& pathAndQuery) const
    {
        return NyxStringT<wchar_t>(
            ("http://127.0.0.1:" + std::to_string(server.Port()) + pathAndQuery).c_str());
    }
    // A path that answers with exactly these header lines and that body.
    NyxStringT<wchar_t> HeadUrl(const std::vector<std::string>& lines, const std::string& body) const
    {
        std::string query = "/head?body=" + Escaped(body);
        for (const std::string& line : lines)
            query += "&line=" + Escaped(line);
        return Url(query);
    }
    // Body bytes the server sent for the last answer ("SENT <n>").
    int64_t Sent()
    {
        for (std::string line; !(line = server.ReadLine(10s)).empty();)
            if (line.rfind("SENT ", 0) == 0)
                return std::stoll(line.substr(5));
        return -1;
    }
};

} // namespace

// Transfer codings other than chunked are refused when the head arrives, so a gzip transfer coding
// of 1 GiB of zeros is never decoded; a gzip content coding reaches the caller as the raw bytes.
TEST_F(HostilePeer, CompressionBombsAreNeverInflated)
{
    Response bomb;
    int64_t grew = MemoryGrowthDuring([&] {
        Request request(Url("/te-bomb"), L"GET");
        bomb = request.GetResponse();
        NyxUtils::Stream body = bomb.GetResponseStream();
        EXPECT_FALSE(body) << "a refused head has no body stream";
        // A reader that takes a little at a time: each read lets the engine go on with the transfer.
        for (int i = 0; body && i < 256; ++i) {
            uint8_t piece[4096];
            uint64_t got = 0;
            if (!body.Read(piece, sizeof piece, got) || got == 0)
                break;
        }
    });
    EXPECT_TRUE(bomb.IsFailed());
    EXPECT_EQ(bomb.GetErrorMessage(), WinINetText(ERROR_HTTP_INVALID_SERVER_RESPONSE));
    EXPECT_EQ(bomb.GetErrorCode(), static_cast<uint32_t>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
    EXPECT_TRUE(bomb.GetResponseData().empty());
    EXPECT_LT(grew, 64 * kMiB);

    Response raw;
    grew = MemoryGrowthDuring([&] { raw = Get(Url("/ce-bomb?size=268435456"), 0x0400, {}); });
    ASSERT_TRUE(raw.IsSuccessful()) << raw.GetErrorMessage().GetString();
    const std::vector<uint8_t>& bytes = raw.GetResponseData();
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), raw.GetContentLengthIfAvailable());
    EXPECT_LT(static_cast<int64_t>(bytes.size()), kMiB) << "the compressed bytes, not 256 MiB";
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0x1f);
    EXPECT_EQ(bytes[1], 0x8b);
    EXPECT_EQ(raw.GetContentEncoding(), NyxStringT<wchar_t>(L"gzip"));
    EXPECT_LT(grew, 64 * kMiB);
}

// The body lengths a recipient must not guess at fail the request before any body byte is handed out,
// for a plain get and a JSON call alike; repeats of one value are that value.
TEST_F(HostilePeer, ContentLengthsInDoubtFailBeforeTheBody)
{
    const std::string body = "[12345678]";
    struct Case {
        std::vector<std::string> lines;
        const char* taken; // the body a caller gets, or null for a refused head
    } cases[] = {
        {{"Content-Length: 5", "Content-Length: 10"}, nullptr},
        {{"Content-Length: 10", "Content-Length: 5"}, nullptr},
        {{"Content-Length: 5, 10"}, nullptr},
        {{"Content-Length: 0x10"}, nullptr},
        {{"Content-Length: 18446744073709551626"}, nullptr},
        {{"Content-Length: 99999999999999999999999"}, nullptr},
        {{"Content-Length: 10", "Content-Length: 10"}, "[12345678]"},
        {{"Content-Length: 10, 10"}, "[12345678]"},
        {{"Content-Length: 3"}, "[12"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = c.lines;
        const std::string shown = lines.size() == 1 ? lines[0] : lines[0] + " / " + lines[1];
        lines.insert(lines.begin(), "Content-Type: application/json");

        Response plain = Get(HeadUrl(lines, body), 0x0400, {});
        Json::Variant value;
        NyxStringT<wchar_t> error;
        const bool parsed = SendJsonRequest(HeadUrl(lines, body), value, nullptr, &error, 0x0400, {}, {});
        if (c.taken) {
            ASSERT_TRUE(plain.IsSuccessful()) << shown;
            const std::vector<uint8_t>& got = plain.GetResponseData();
            EXPECT_EQ(std::string(got.begin(), got.end()), c.taken) << shown;
            continue;
        }
        EXPECT_FALSE(plain) << shown;
        EXPECT_TRUE(plain.IsFailed()) << shown;
        EXPECT_EQ(plain.GetErrorMessage(), WinINetText(ERROR_HTTP_INVALID_SERVER_RESPONSE)) << shown;
        EXPECT_EQ(plain.GetErrorCode(), static_cast<uint32_t>(ERROR_HTTP_INVALID_SERVER_RESPONSE)) << shown;
        EXPECT_TRUE(plain.GetResponseData().empty()) << shown;
        EXPECT_FALSE(parsed) << shown;
        EXPECT_EQ(error, WinINetText(ERROR_HTTP_INVALID_SERVER_RESPONSE)) << shown;
        EXPECT_TRUE(value.IsNull()) << shown;
    }
}

// A JSON call reads no more than its documented limit of a reply that never ends or announces
// 10^15 bytes, and fails with the limit's text; resident memory stays within a few times the limit.
TEST_F(HostilePeer, JsonRepliesStopAtTheirLimit)
{
    const NyxStringT<wchar_t> limitText = L"The response body is longer than the limit of " +
                                          NyxStringT<wchar_t>(std::to_wstring(MaxJsonResponseBytes).c_str()) +
                                          L" bytes.";
    for (const char* path : {"/endless", "/announce?length=1000000000000000"}) {
        Json::Variant value;
        NyxStringT<wchar_t> error;
        bool parsed = true;
        const auto started = std::chrono::steady_clock::now();
        const int64_t grew = MemoryGrowthDuring(
            [&] { parsed = SendJsonRequest(Url(path), value, nullptr, &error, 0x0400, {}, {}); });
        EXPECT_FALSE(parsed) << path;
        EXPECT_EQ(error, limitText) << path;
        EXPECT_LT(grew, 4 * static_cast<int64_t>(MaxJsonResponseBytes)) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << path;
        EXPECT_LT(Sent(), 1 << 30) << path << ": the client stopped reading, not the server sending";
    }
}

// The general response cache is unlimited unless told: a set limit bounds what it keeps, fails the
// response with the limit's text, and an announced length past it is not read at all.
TEST_F(HostilePeer, ResponseCacheKeepsToItsLimit)
{
    constexpr uint64_t limit = 3 * kMiB;
    struct Case {
        const char* path;
        size_t kept;
    } cases[] = {
        {"/endless", limit}, {"/announce?length=1000000000000000", 0}, {"/announce?length=3145729", 0}};
    for (const Case& c : cases) {
        Request request(Url(c.path), L"GET");
        Response response = request.GetResponse();
        EXPECT_EQ(response.GetResponseDataLimit(), Response::UnlimitedResponseData);
        response.SetResponseDataLimit(limit);
        ASSERT_TRUE(response.IsSuccessful()) << c.path;
        EXPECT_EQ(response.GetResponseData().size(), c.kept) << c.path;
        EXPECT_TRUE(response.IsFailed()) << c.path;
        EXPECT_FALSE(response.IsSuccessful()) << c.path;
        EXPECT_EQ(response.GetErrorMessage(),
                  NyxStringT<wchar_t>(L"The response body is longer than the limit of 3145728 bytes."))
            << c.path;
        EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(ERROR_FILE_TOO_LARGE)) << c.path;
        EXPECT_FALSE(response.GetResponseStream()) << c.path;
    }
    // Exactly the limit is within it.
    Response whole = Get(HeadUrl({"Content-Length: 4"}, "abcd"), 0x0400, {});
    whole.SetResponseDataLimit(4);
    EXPECT_EQ(whole.GetResponseData().size(), 4u);
    EXPECT_TRUE(whole.IsSuccessful());
}

// A statistics server whose answer to the upload never ends, or announces 10^15 bytes, is read no
// further than the JSON limit; the upload counts as unconfirmed and the files stay.
TEST_F(HostilePeer, StatisticsAnswerThatNeverEndsLeavesTheFiles)
{
    NyxTest::TempDir folder;
    for (const char* path : {"/endless", "/announce?length=1000000000000000"}) {
        NyxTest::WriteFileBytes(folder.File("asserts.txt"), "kept");
        const int64_t grew = MemoryGrowthDuring([&] {
            NyxWeb::AssertsStatisticServer::SendAssertsStatistic(Url(path),
                                                                 NyxStringT<wchar_t>(folder.Path().c_str()));
        });
        EXPECT_LT(grew, 4 * static_cast<int64_t>(MaxJsonResponseBytes)) << path;
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"asserts.txt"}) << path;
    }
}
