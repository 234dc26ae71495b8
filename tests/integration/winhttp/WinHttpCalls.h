#pragma once
// The WinHTTP call sequence of a WebSocket client, step by step, for tests that look at each step.
#include <winhttp.h>

#include <string>
#include <utility>
#include <vector>

namespace NyxTest {

class InternetHandle {
  public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET value) : value(value) {}
    InternetHandle(InternetHandle&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
    InternetHandle& operator=(InternetHandle&& other) noexcept
    {
        Close();
        value = std::exchange(other.value, nullptr);
        return *this;
    }
    ~InternetHandle() { Close(); }
    HINTERNET Get() const { return value; }
    explicit operator bool() const { return value != nullptr; }
    void Close()
    {
        if (value)
            WinHttpCloseHandle(std::exchange(value, nullptr));
    }

  private:
    HINTERNET value = nullptr;
};

// What the client does up to the upgrade. The first failing step stops it: `failedStep` names it
// and `error` holds its last error.
struct WebSocketOpening {
    InternetHandle session, connection, request, webSocket;
    std::string failedStep;
    DWORD error = ERROR_SUCCESS;
};

struct OpeningOptions {
    std::wstring host = L"127.0.0.1";
    std::wstring path = L"/";
    bool secure = false;
    std::wstring headers = {};        // given to WinHttpAddRequestHeaders when not empty
    DWORD receiveResponseTimeout = 0; // set on the request when not 0
    bool upgrade = true;              // stop after WinHttpReceiveResponse when false
};

WebSocketOpening OpenWebSocket(int port, const OpeningOptions& options = {});

// The status code through WinHttpQueryHeaders (as a number).
DWORD StatusCode(HINTERNET request);

struct Piece {
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type;
    DWORD size;
    bool operator==(const Piece&) const = default;
};

// Receives pieces into a buffer of `bufferSize` until a message (or close) piece ends the message.
struct ReceivedMessage {
    DWORD error = ERROR_SUCCESS;
    std::string data;
    std::vector<Piece> pieces;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE Last() const { return pieces.back().type; }
};
ReceivedMessage ReceiveMessage(HINTERNET webSocket, DWORD bufferSize = 4096);

DWORD SendText(HINTERNET webSocket, const std::string& text);

} // namespace NyxTest
