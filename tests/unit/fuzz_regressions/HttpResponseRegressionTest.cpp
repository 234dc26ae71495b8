// Response bodies that do not end as announced: the cache may not commit more memory up front than
// one read step, whatever the server announces (an announcement within the reservation limit is
// reserved as address space only, a longer one not even that), and a body that breaks off is never
// taken for a whole one.
#include "../http/FakePlatformAPI.h"

#include <HttpRequest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

namespace {

// The largest single allocation while `watching` is set.
std::atomic<bool> watching{false};
std::atomic<size_t> largest{0};

void Note(size_t size)
{
    if (!watching.load(std::memory_order_relaxed))
        return;
    size_t seen = largest.load();
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
}

} // namespace

// The replacements pair malloc with free; g++ cannot see that and warns about the pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size)
{
    Note(size);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

#pragma GCC diagnostic pop

namespace {

constexpr size_t kReadStep = size_t{1} << 20;

// A platform whose server announces `length` body bytes and sends "short".
struct AnnouncingPlatform : NyxTest::FakePlatformAPI {
    explicit AnnouncingPlatform(const char* length)
    {
        rawHeaders = L"HTTP/1.1 200 OK\r\nContent-Length: " +
                     std::wstring(length, length + std::strlen(length)) + L"\r\n\r\n";
        body = "short";
    }
};

// The response of a request to such a platform, installed for the fixture's lifetime.
struct ShortBody {
    explicit ShortBody(const char* length) : platform(length) {}
    AnnouncingPlatform platform;
    NyxTest::ScopedPlatformAPI installed{&platform};
    NyxWeb::Http::Request request{L"http://127.0.0.1/", L"GET"};
    NyxWeb::Http::Response response = request.GetResponse();
};

// Past the reservation limit (1 GiB) not even address space is taken on the server's word.
TEST(HttpResponseRegression, AnnouncedLengthIsNotTakenUpFront)
{
    for (const char* length : {"6666666666666666", "4294967296", "1073741825"}) {
        ShortBody fixture(length);
        largest = 0;
        watching = true;
        const std::vector<uint8_t>& body = fixture.response.GetResponseData();
        watching = false;
        EXPECT_EQ(std::string(body.begin(), body.end()), "short") << length;
        EXPECT_LE(largest.load(), kReadStep)
            << "Content-Length " << length << ": " << largest.load() << " bytes in one allocation";
    }
}

size_t ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoul(line.substr(6)) * 1024;
    return 0;
}

// Within the limit the announced length is reserved, never committed: the pages of a body that
// does not come are never touched.
TEST(HttpResponseRegression, AnnouncedLengthWithinTheLimitIsOnlyReserved)
{
    ShortBody fixture("1000000000");
    const size_t before = ResidentBytes();
    const std::vector<uint8_t>& body = fixture.response.GetResponseData();
    EXPECT_EQ(std::string(body.begin(), body.end()), "short");
    EXPECT_LE(ResidentBytes(), before + 16 * kReadStep);
}

// The platform hands out the bytes that came before a broken transfer first, in a short read, and
// reports the failure on the next read.
struct BreakingPlatform : NyxTest::FakePlatformAPI {
    BOOL InternetReadFile(HINTERNET, LPVOID buffer, DWORD toRead, LPDWORD read) override
    {
        *read = 0;
        if (readPosition > 0) {
            SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
            return FALSE;
        }
        const DWORD count = std::min<DWORD>(toRead, static_cast<DWORD>(body.size()));
        std::memcpy(buffer, body.data(), count);
        readPosition = count;
        *read = count;
        return TRUE;
    }
};

// Without a Content-Length a platform may hand out the last bytes before a break in a short read and
// report the break on the next read (WinPort does): the response must make that read and fail.
TEST(HttpResponseRegression, ABodyWithoutLengthThatBreaksOffFails)
{
    BreakingPlatform platform;
    platform.rawHeaders = L"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    platform.body = std::string(1000, 'c');
    NyxTest::ScopedPlatformAPI installed(&platform);
    NyxWeb::Http::Request request(L"http://127.0.0.1/", L"GET");
    NyxWeb::Http::Response response = request.GetResponse();
    EXPECT_EQ(response.GetResponseData().size(), 1000u);
    EXPECT_TRUE(response.IsFailed()) << "the short read was taken for the end of the body";
}

} // namespace
