// Messages through WinPort's WinHTTP WebSocket functions against a python3-websockets server: buffer
// types, pieces of long and fragmented messages, frames of ours of every header length, pings, and
// a send and a receive at the same time.
#include "WinHttpCalls.h"
#include "WsServers.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace NyxTest;

namespace {

class WebSocketMessages : public ::testing::Test {
  protected:
    void SetUp() override
    {
        opening = OpenWebSocket(server.Port());
        ASSERT_EQ(opening.failedStep, "") << opening.error;
        ws = opening.webSocket.Get();
    }

    TestServer server = StartWsServer();
    WebSocketOpening opening;
    HINTERNET ws = nullptr;
};

TEST_F(WebSocketMessages, UpgradeAnswersSwitchingProtocols)
{
    EXPECT_EQ(StatusCode(opening.request.Get()), 101u);
    // As text, with the platform's buffer rule: the size needed includes the terminator.
    DWORD size = 0;
    EXPECT_FALSE(WinHttpQueryHeaders(opening.request.Get(), WINHTTP_QUERY_STATUS_CODE,
                                     WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 4 * sizeof(wchar_t));
    std::wstring text(3, L'\0');
    ASSERT_TRUE(WinHttpQueryHeaders(opening.request.Get(), WINHTTP_QUERY_STATUS_CODE,
                                    WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                                    WINHTTP_NO_HEADER_INDEX));
    EXPECT_EQ(text, L"101");
    EXPECT_EQ(size, 3 * sizeof(wchar_t));
}

TEST_F(WebSocketMessages, TextAndBinaryComeBackWithTheirBufferTypes)
{
    ASSERT_EQ(SendText(ws, "h\xC3\xA9llo"), ERROR_SUCCESS);
    ReceivedMessage text = ReceiveMessage(ws);
    EXPECT_EQ(text.data, "h\xC3\xA9llo");
    EXPECT_EQ(text.Last(), WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE);

    std::string bytes("\x00\xFF\x10", 3);
    ASSERT_EQ(WinHttpWebSocketSend(ws, WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE, bytes.data(), 3),
              ERROR_SUCCESS);
    ReceivedMessage binary = ReceiveMessage(ws);
    EXPECT_EQ(binary.data, bytes);
    EXPECT_EQ(binary.Last(), WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE);

    ASSERT_EQ(SendText(ws, ""), ERROR_SUCCESS);
    EXPECT_EQ(ReceiveMessage(ws).pieces,
              (std::vector<Piece>{{WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE, 0}}));
}

// The text the server sends for "!fragments": its pattern repeated to `size` bytes.
std::string ServerText(size_t size)
{
    const std::string pattern = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    while (text.size() < size)
        text += pattern;
    return text.substr(0, size);
}

TEST_F(WebSocketMessages, LongAndFragmentedMessagesArriveInPieces)
{
    constexpr auto fragment = WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE;
    constexpr auto message = WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE;
    // 150 fragments of 1000 bytes; the server's empty final frame ends the message.
    std::vector<Piece> thousands(150, Piece{fragment, 1000});
    thousands.push_back({message, 0});
    struct Case {
        const char* command;
        DWORD buffer;
        std::vector<Piece> pieces;
    };
    const Case cases[] = {
        // One 100-byte frame through a 16-byte buffer: full fragments, then the rest as the message.
        {"!fragments 100 1",
         16,
         {{fragment, 16},
          {fragment, 16},
          {fragment, 16},
          {fragment, 16},
          {fragment, 16},
          {fragment, 16},
          {message, 4}}},
        // Five frames of 1000 bytes (and the server's empty final frame) through 1024 bytes: full
        // buffers while more follows, the rest as the message piece.
        {"!fragments 5000 5",
         1024,
         {{fragment, 1024}, {fragment, 1024}, {fragment, 1024}, {fragment, 1024}, {message, 904}}},
        // Frames of 50000 bytes through 1000 bytes: more of the message comes off the connection
        // at once than one piece takes, every byte of it arrives in order, and the last full
        // piece stays a fragment until the final frame has come.
        {"!fragments 150000 3", 1000, thousands},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(SendText(ws, c.command), ERROR_SUCCESS);
        ReceivedMessage received = ReceiveMessage(ws, c.buffer);
        ASSERT_EQ(received.error, ERROR_SUCCESS);
        EXPECT_EQ(received.pieces, c.pieces);
        EXPECT_EQ(received.data, ServerText(received.data.size()));
    }
}

TEST_F(WebSocketMessages, PingsAreAnsweredWhileReceiving)
{
    ASSERT_EQ(SendText(ws, "!ping"), ERROR_SUCCESS);
    EXPECT_EQ(ReceiveMessage(ws).data, "pong");
}

TEST_F(WebSocketMessages, OneThreadSendsWhileAnotherReceives)
{
    auto receiving = std::async(std::launch::async, [&] { return ReceiveMessage(ws); });
    // Let the receive block before the send goes out on this thread.
    EXPECT_EQ(receiving.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    ASSERT_EQ(SendText(ws, "crossing"), ERROR_SUCCESS);
    EXPECT_EQ(receiving.get().data, "crossing");
}

// Bytes whose every position is told apart, so that a frame cut or masked wrongly shows.
std::string Numbered(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + (i >> 8));
    return bytes;
}

TEST_F(WebSocketMessages, EveryLengthOfFrameHeaderComesBackWhole)
{
    // The lengths around the two steps of the header (125 / 126 bytes, 2^16 - 1 / 2^16), and one
    // larger than the socket takes at once.
    for (size_t size : {size_t{1}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}, size_t{3} << 20}) {
        SCOPED_TRACE(size);
        std::string bytes = Numbered(size);
        ASSERT_EQ(WinHttpWebSocketSend(ws, WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE, bytes.data(),
                                       static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
        ReceivedMessage echo = ReceiveMessage(ws, 1 << 20);
        ASSERT_EQ(echo.error, ERROR_SUCCESS);
        EXPECT_EQ(echo.Last(), WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE);
        EXPECT_TRUE(echo.data == bytes) << echo.data.size() << " bytes came back";
    }
}

// The server's ping comes while a message of ours, in fragments too long for the socket to take
// at once, is on its way: the pong must wait for the frame under way, and the fragments must go
// on with their message (the server echoes the message it put together from them).
TEST_F(WebSocketMessages, AFragmentedMessageOfOursAndThePongsBesideItArriveIntact)
{
    auto receiving = std::async(std::launch::async, [&] {
        std::vector<ReceivedMessage> messages;
        for (int i = 0; i < 2; ++i)
            messages.push_back(ReceiveMessage(ws, 1 << 20));
        return messages;
    });
    ASSERT_EQ(SendText(ws, "!ping"), ERROR_SUCCESS);
    std::string bytes = Numbered(size_t{6} << 20);
    const size_t third = bytes.size() / 3;
    for (int i = 0; i < 3; ++i) {
        auto type = i < 2 ? WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE
                          : WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
        ASSERT_EQ(WinHttpWebSocketSend(ws, type, bytes.data() + i * third, static_cast<DWORD>(third)),
                  ERROR_SUCCESS);
    }
    std::vector<ReceivedMessage> messages = receiving.get();
    EXPECT_EQ(messages[0].data, "pong");
    ASSERT_EQ(messages[1].error, ERROR_SUCCESS);
    EXPECT_EQ(messages[1].Last(), WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE);
    EXPECT_TRUE(messages[1].data == bytes) << messages[1].data.size() << " bytes came back";
    // The connection goes on.
    ASSERT_EQ(SendText(ws, "after"), ERROR_SUCCESS);
    EXPECT_EQ(ReceiveMessage(ws).data, "after");
}

TEST_F(WebSocketMessages, BadArgumentsAreRefused)
{
    char buffer[8];
    DWORD read = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
    EXPECT_EQ(WinHttpWebSocketSend(ws, WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE, buffer, 1),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WinHttpWebSocketSend(ws, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE, nullptr, 1),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WinHttpWebSocketReceive(ws, buffer, 0, &read, &type),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WinHttpWebSocketShutdown(ws, 1005, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    std::string tooLong(WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH + 1, 'x');
    EXPECT_EQ(WinHttpWebSocketClose(ws, 1000, tooLong.data(), static_cast<DWORD>(tooLong.size())),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WinHttpWebSocketReceive(opening.request.Get(), buffer, 8, &read, &type),
              static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE));
    // The session still works.
    ASSERT_EQ(SendText(ws, "still here"), ERROR_SUCCESS);
    EXPECT_EQ(ReceiveMessage(ws).data, "still here");
}

} // namespace
