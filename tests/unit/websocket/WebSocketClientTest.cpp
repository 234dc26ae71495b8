// The client's public face without a server: defaults, settings, handlers, the provider and
// messages, and the close handler's rules.
#include "WebSocketClient.h"
#include "WebSocketClientProvider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NyxWeb::WebSocket;

namespace {

// The setters neither check nor correct: a host with blanks, a path without its leading slash and
// negative numbers all read back as given.
TEST(WebSocketClient, NewClientDefaultsAndSettingsAreStoredUnchanged)
{
    Client client;
    EXPECT_EQ(client.GetHost(), NyxStringT<wchar_t>(L""));
    EXPECT_EQ(client.GetPath(), NyxStringT<wchar_t>(L"/"));
    EXPECT_EQ(client.GetReconnectionTimeout(), 1000);
    EXPECT_EQ(client.GetPort(), 0);

    client.SetHost(L"not a host name");
    client.SetPath(L"chat?room=1");
    client.SetPort(-7);
    client.SetReconnectionTimeout(-1);
    EXPECT_EQ(client.GetHost(), NyxStringT<wchar_t>(L"not a host name"));
    EXPECT_EQ(client.GetPath(), NyxStringT<wchar_t>(L"chat?room=1"));
    EXPECT_EQ(client.GetPort(), -7);
    EXPECT_EQ(client.GetReconnectionTimeout(), -1);
}

TEST(WebSocketClient, CloseCallsTheLatestCloseHandlerOnlyAndEveryTime)
{
    // Declared outside the block because the handlers capture it by reference and one still runs
    // while the client is being destroyed.
    std::vector<std::string> calls;
    {
        Client client;
        client.SetOnErrorHandler([&](const NyxStringT<wchar_t>&) { calls.push_back("error"); });
        client.SetOnConnectHandler([&] { calls.push_back("connect"); });
        client.SetOnCloseHandler([&] { calls.push_back("first"); });
        // Replaces the first handler instead of joining it, so "first" must not turn up in calls.
        client.SetOnCloseHandler([&] { calls.push_back("second"); });
        client.Close(); // never ran: the close handler and nothing else
        client.Send(L"waits in the queue");
        client.Close();
    } // destruction closes once more
    // Two calls of Close and the destructor make three entries. Sending on a client that never ran
    // adds neither an error nor a connect.
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "second", "second"}));

    Client cleared;
    cleared.SetOnCloseHandler([&] { calls.push_back("cleared"); });
    // A null handler clears the earlier one, and Close has to cope with having none; the count
    // below therefore stays at 3.
    cleared.SetOnCloseHandler(nullptr);
    cleared.Close();
    EXPECT_EQ(calls.size(), 3u);
}

TEST(WebSocketClient, ProviderOwnsExactlyOneClient)
{
    WebSocketClientProvider one, two;
    IWebSocketClient* client = one.GetWebSocketClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(one.GetWebSocketClient(), client);
    EXPECT_NE(two.GetWebSocketClient(), client);
    // Outlives the provider, whose client sets it through a reference. Nothing calls Close here,
    // so only the client's destruction can set it.
    bool closed = false;
    {
        WebSocketClientProvider scoped;
        scoped.GetWebSocketClient()->SetOnCloseHandler([&] { closed = true; });
    }
    EXPECT_TRUE(closed) << "the provider deletes its client";
}

TEST(WebSocketMessage, CopiesAndMovesKeepTheText)
{
    Message original(NyxStringT<wchar_t>(L"gr\u00fc\u00dfe"));
    Message copy(original);
    Message moved(std::move(copy));
    Message assigned(L"x");
    // original is copied, not moved, because the checks below still compare against it; copy and
    // assigned are not read again once moved from.
    assigned = original;
    Message moveAssigned(L"y");
    moveAssigned = std::move(assigned);
    // Reads through the interface, as a receiver that doesn't know Message would.
    const IWebSocketMessage& message = moveAssigned;
    EXPECT_EQ(original.GetData(), NyxStringT<wchar_t>(L"gr\u00fc\u00dfe"));
    EXPECT_EQ(moved.GetData(), original.GetData());
    EXPECT_EQ(message.GetData(), original.GetData());
}

} // namespace
