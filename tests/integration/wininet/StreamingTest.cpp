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

// Resident memory of this process now, in KiB.
long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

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
    long before = ResidentKiB();
    long peak = before;
    std::string buffer(65536, '\1');
    off_t total = 0;
    for (DWORD read = 0; InternetReadFile(x.Request(), buffer.data(), 65536, &read) && read > 0;
         total += read) {
        if (total % (16 << 20) == 0)
            peak = std::max(peak, ResidentKiB());
        ASSERT_EQ(buffer.find_first_not_of('\0', 0), read < 65536 ? read : std::string::npos);
    }
    EXPECT_EQ(total, size);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in quarantine, so resident size says nothing here.
    (void)peak;
#else
    EXPECT_LT(peak - before, 32 * 1024) << "resident memory grew by " << (peak - before) << " KiB";
#endif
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

} // namespace
