// The transport switch and the settings every platform connection keeps.
#include "FakePlatformAPI.h"
#include "FakeTransport.h"
#include "HttpConnectionBase.h"

#include <gtest/gtest.h>

using namespace NyxWeb::Http;

namespace {

std::shared_ptr<Connection> NewPlatformConnection(std::shared_ptr<Transport> transport)
{
    return transport->CreateConnection(L"http://127.0.0.1/", L"GET", L"agent", L"");
}

} // namespace

TEST(Transport, DefaultIsFreshEachTimeAndOverrideIsTheSameObject)
{
    auto first = Transport::CreateDefault();
    auto second = Transport::CreateDefault();
    EXPECT_NE(first, second);
    EXPECT_NE(dynamic_cast<Platform::Transport*>(first.get()), nullptr);
    EXPECT_EQ(first->weak_from_this().lock(), first);

    auto fake = std::make_shared<NyxTest::FakeTransport>();
    Transport::SetTransportForTests(fake);
    EXPECT_EQ(Transport::CreateDefault(), fake);
    EXPECT_EQ(Transport::CreateDefault(), fake);

    Transport::SetTransportForTests(nullptr);
    auto restored = Transport::CreateDefault();
    EXPECT_NE(restored, fake);
    EXPECT_NE(dynamic_cast<Platform::Transport*>(restored.get()), nullptr);
}

TEST(Transport, PlatformTransportNotOwnedBySharedPtrThrowsBadWeakPtr)
{
    Platform::Transport unowned;
    EXPECT_THROW(unowned.CreateConnection(L"http://127.0.0.1/", L"GET", L"agent", L""), std::bad_weak_ptr);
}

TEST(Transport, ConnectionKeepsItsTransportAlive)
{
    NyxTest::FakePlatformAPI api;
    NyxTest::ScopedPlatformAPI installed(&api);
    auto transport = Transport::CreateDefault();
    std::weak_ptr<Transport> watch = transport;
    auto connection = NewPlatformConnection(std::move(transport));
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(connection->weak_from_this().lock(), connection);
    connection.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(Transport, FreshPlatformConnectionReportsNothingAndClosesHarmlessly)
{
    NyxTest::FakePlatformAPI api;
    NyxTest::ScopedPlatformAPI installed(&api);
    auto connection = NewPlatformConnection(Transport::CreateDefault());
    EXPECT_EQ(connection->GetState(), NotSent);
    EXPECT_TRUE(connection->GetErrorMessage().IsEmpty());
    EXPECT_EQ(connection->GetStatusCode(), -1);
    EXPECT_TRUE(connection->GetStatusText().IsEmpty());
    EXPECT_TRUE(connection->GetResponseHeaders().empty());
    connection->Close();
    connection->Close();
    connection.reset();
    EXPECT_TRUE(api.calls.empty()); // creating, asking and closing a never-opened connection
}

TEST(Transport, ConnectionBaseStoresSettingsUntilOpen)
{
    NyxTest::FakePlatformAPI api;
    NyxTest::ScopedPlatformAPI installed(&api);
    auto connection = NewPlatformConnection(Transport::CreateDefault());
    int progressCalls = 0;
    connection->SetUILanguage(0x0409);
    connection->SetAllowAutoRedirect(false);
    connection->SetKeepAlive(false);
    connection->SetTimeout(NyxUtils::TimeDelta::FromSeconds(2));
    connection->SetRequestProgressCallback([&](uint64_t, uint64_t) { return ++progressCalls, true; });
    EXPECT_TRUE(api.calls.empty());

    ASSERT_TRUE(connection->Open({}));
    EXPECT_EQ(api.openRequest->flags,
              static_cast<DWORD>(INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT));
    EXPECT_EQ(api.options.size(), 3u);
    uint64_t written = 0;
    EXPECT_TRUE(connection->WriteRequestData("x", 1, &written, 0, 1));
    EXPECT_EQ(progressCalls, 1);
}
