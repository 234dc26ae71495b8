// Large bodies stream through a bounded buffer, and the per-server connection limit holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <rapidjson/document.h>
#include <thread>

#include "HttpServers.h"
#include "WinInetClient.h"

using namespace WinInetTest;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' quarantine (AddressSanitizer) and shadow memory (ThreadSanitizer) grow the resident
// set beyond what the process holds; the heap's bytes in use are what it holds.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

long HeldKiB()
{
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
}
#else
// Resident memory of this process now, in KiB.
long HeldKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}
#endif

TEST(Streaming, ALargeBodyNeverSitsInMemory)
{
    NyxTest::NginxServer nginx;
    const off_t size = 300L * 1024 * 1024;
    {
        int fd = open((nginx.Root() + "/big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0); // sparse: zeros without disk
        close(fd);
    }
    Exchange x = Send(nginx.Url("/big.bin"));
    ASSERT_TRUE(x.sent) << x.error;
    long before = HeldKiB();
    long peak = before;
    std::string buffer(65536, '\1');
    off_t total = 0;
    for (DWORD read = 0; InternetReadFile(x.Request(), buffer.data(), 65536, &read) && read > 0;
         total += read) {
        if (total % (16 << 20) == 0)
            peak = std::max(peak, HeldKiB());
        ASSERT_EQ(buffer.find_first_not_of('\0', 0), read < 65536 ? read : std::string::npos);
    }
    EXPECT_EQ(total, size);
    EXPECT_LT(peak - before, 32 * 1024) << "memory grew by " << (peak - before) << " KiB";
}

TEST(ConnectionLimit, NoMoreConnectionsToOneServerThanTheLimit)
{
    NyxTest::PythonHttpServer server;
    DWORD limit = 2, previous = 0, length = sizeof previous;
    ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &previous, &length));
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &limit, sizeof limit));
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i)
        threads.emplace_back([&] {
            Exchange x = Send(server.Url("/slow-head/300"));
            EXPECT_TRUE(x.sent) << x.error;
            EXPECT_EQ(x.Body(), "late");
        });
    for (auto& t : threads)
        t.join();
    InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &previous, sizeof previous);
    rapidjson::Document stats;
    stats.Parse(Send(server.Url("/stats")).Body().c_str());
    EXPECT_EQ(stats["max_concurrent"].GetInt(), 2);
}

// The server's /bytes/<n> body: bytes 0 to 255 over and over.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

TEST(ConnectionLimit, ARequestWaitingForTheLimitLetsTheUnreadOnesBeforeItEnd)
{
    // One thread sends its next request while the body of the one before is still coming (its
    // second half a moment after the head), with one connection allowed: the waiting request
    // drives the first to its end, so that the connection comes free, and both bodies arrive whole.
    NyxTest::PythonHttpServer server;
    DWORD limit = 1, previous = 0, length = sizeof previous;
    ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &previous, &length));
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &limit, sizeof limit));
    Exchange first = Send(server.Url("/slow-body/200?size=3000"));
    Exchange second = Send(server.Url("/bytes/5000"));
    EXPECT_TRUE(first.sent) << first.error;
    EXPECT_TRUE(second.sent) << second.error;
    EXPECT_EQ(second.Body(), Pattern(5000));
    EXPECT_EQ(first.Body(), Pattern(3000));
    InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &previous, sizeof previous);
    rapidjson::Document stats;
    stats.Parse(Send(server.Url("/stats")).Body().c_str());
    EXPECT_EQ(stats["max_concurrent"].GetInt(), 1);
}

} // namespace
