#include "HttpHelpers.h"
#include "WebService.h"

#include <NyxText.h>

#include "TestServer.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <thread>
#include <vector>

namespace {

DWORD Limit(DWORD option)
{
    DWORD value = 0, length = sizeof value;
    EXPECT_TRUE(InternetQueryOptionW(nullptr, option, &value, &length));
    return value;
}

void SetLimit(DWORD option, DWORD value) { EXPECT_TRUE(InternetSetOptionW(nullptr, option, &value, sizeof value)); }

} // namespace

TEST(ConnectionLimits, RaisedLimitsLetMoreRequestsRunAtOnceAndAreNeverLowered)
{
    NyxTest::TempDir dir;
    NyxTest::TestServer server("webservice_server.py", {dir.Path()});
    NyxStringT<wchar_t> slow, mostHeld;
    slow.Format(L"http://127.0.0.1:%d/slow", server.Port());
    mostHeld.Format(L"http://127.0.0.1:%d/most-held", server.Port());

    auto tenAtOnce = [&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < 10; ++i)
            threads.emplace_back([&] { EXPECT_TRUE(NyxWeb::Http::Get(slow, 0x0409, std::chrono::seconds(30)).IsSuccessful()); });
        for (auto& t : threads)
            t.join();
        return NyxWeb::Http::Get(mostHeld, 0x0409, std::chrono::seconds(10)).GetResponseString();
    };

    ASSERT_EQ(Limit(INTERNET_OPTION_MAX_CONNS_PER_SERVER), 6u);
    ASSERT_EQ(Limit(INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER), 4u);
    int held = std::stoi(NyxUtils::String::ToStdUtf8(tenAtOnce()));
    EXPECT_LE(held, 6);
    EXPECT_GE(held, 2);

    NyxWeb::WebService::IncreaseConnectionLimits(10);
    EXPECT_EQ(Limit(INTERNET_OPTION_MAX_CONNS_PER_SERVER), 10u);
    EXPECT_EQ(Limit(INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER), 10u);
    EXPECT_EQ(NyxUtils::String::ToStdUtf8(tenAtOnce()), "10");

    SetLimit(INTERNET_OPTION_MAX_CONNS_PER_SERVER, 16);
    NyxWeb::WebService::IncreaseConnectionLimits(12);
    EXPECT_EQ(Limit(INTERNET_OPTION_MAX_CONNS_PER_SERVER), 16u) << "a higher limit stays";
    EXPECT_EQ(Limit(INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER), 12u);
}
