// Request::Abort from another thread while the driving thread is blocked in the platform: the
// blocked call ends promptly, the connection fails, and nothing races.
#include "FakePlatformAPI.h"
#include "HttpRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

using namespace NyxWeb::Http;

namespace {

// Sends and reads block, as on a silent server, until the request handle is closed.
struct BlockingPlatformAPI : NyxTest::FakePlatformAPI {
    std::mutex blockGuard;
    std::condition_variable changed;
    bool blocked = false;
    bool requestClosed = false;
    bool blockSend = true;

    BOOL WaitForClose()
    {
        std::unique_lock lock(blockGuard);
        blocked = true;
        changed.notify_all();
        changed.wait(lock, [&] { return requestClosed; });
        return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    }
    void WaitUntilBlocked()
    {
        std::unique_lock lock(blockGuard);
        changed.wait(lock, [&] { return blocked; });
    }
    BOOL HttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD length, LPVOID data, DWORD size) override
    {
        return blockSend ? WaitForClose()
                         : FakePlatformAPI::HttpSendRequest(request, headers, length, data, size);
    }
    BOOL InternetReadFile(HINTERNET, LPVOID, DWORD, LPDWORD read) override
    {
        *read = 0;
        return WaitForClose();
    }
    BOOL InternetCloseHandle(HINTERNET handle) override
    {
        FakePlatformAPI::InternetCloseHandle(handle);
        std::lock_guard lock(blockGuard);
        requestClosed = requestClosed || handle == NyxTest::kRequest;
        changed.notify_all();
        return TRUE;
    }
};

class AbortTest : public ::testing::Test {
  protected:
    BlockingPlatformAPI api;
    NyxTest::ScopedPlatformAPI installed{&api};
};

} // namespace

TEST_F(AbortTest, AbortDuringSendEndsItAndFailsTheResponse)
{
    Request request(L"http://example.test/", nullptr);
    auto sending = std::async(std::launch::async, [&] { return request.GetResponse(); });
    api.WaitUntilBlocked();
    request.Abort();
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Response response = sending.get();
    EXPECT_TRUE(response.IsFailed());
    EXPECT_FALSE(response.IsSuccessful());
    EXPECT_EQ(api.closed, (std::vector<HINTERNET>{NyxTest::kRequest, NyxTest::kConnect, NyxTest::kSession}));
}

TEST_F(AbortTest, AbortDuringBodyReadEndsItAndFailsTheResponse)
{
    api.blockSend = false;
    Request request(L"http://example.test/", nullptr);
    Response response = request.GetResponse();
    ASSERT_TRUE(response.IsSuccessful());
    auto reading = std::async(std::launch::async, [&] { return response.GetResponseData().size(); });
    api.WaitUntilBlocked();
    request.Abort();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reading.get(), 0u);
    EXPECT_TRUE(response.IsFailed());
    EXPECT_FALSE(response.GetErrorMessage().IsEmpty());
}

TEST_F(AbortTest, CloseRacingWithOpenLeavesNoHandleOpen)
{
    api.blockSend = false;
    for (int round = 0; round < 200; ++round) {
        api.closed.clear();
        Request request(L"http://example.test/", nullptr);
        std::thread closer([&] { request.Abort(); });
        Response response = request.GetResponse();
        closer.join();
        // Whatever the interleaving, each handle is closed exactly once by the end.
        request = Request(L"http://example.test/", nullptr);
        response = Response();
        std::sort(api.closed.begin(), api.closed.end());
        ASSERT_EQ(api.closed,
                  (std::vector<HINTERNET>{NyxTest::kSession, NyxTest::kConnect, NyxTest::kRequest}));
    }
}
