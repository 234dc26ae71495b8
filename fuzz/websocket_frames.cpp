// WebSocket frames from a server, through a socket on 127.0.0.1, into WinHttpWebSocketReceive. The
// server completes the upgrade and then sends what the input describes: mostly a sequence of frames
// (any opcode, reserved bits, masks, fragments, control frames between fragments, lengths written in
// a longer form than needed), sometimes raw bytes after the upgrade or a whole raw answer to the
// upgrade request. Whatever arrives, the pieces the client hands out are data bytes the server sent,
// in order, each of its message's kind, within the buffer, and a message piece ends its message.
#include "FuzzSupport.h"
#include "LoopbackServer.h"

#include <windows.h>
#include <winhttp.h>

#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <vector>

using NyxFuzz::Check;

namespace {

enum class Mode : uint8_t { Frames, RawAfterUpgrade, RawAnswer };

// What the server sends after reading the upgrade request.
struct Script {
    Mode mode = Mode::Frames;
    std::string bytes; // frames or raw bytes
};

// The data bytes the server sent, in order, with the kind of message each belongs to and where
// messages end: what the client may hand out.
struct DataStream {
    std::string bytes;
    std::vector<bool> text;          // per byte
    std::vector<size_t> messageEnds; // offsets where a final data frame ended
};

std::string AcceptKey(std::string_view key)
{
    const std::string joined = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length));
}

std::string_view HeaderValue(std::string_view head, std::string_view name)
{
    std::string lower(head);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("\r\n" + std::string(name) + ":");
    if (at == std::string::npos)
        return {};
    std::string_view value = head.substr(at + 3 + name.size());
    value = value.substr(0, value.find("\r\n"));
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    return value;
}

void Answer(int socket, const Script& script)
{
    std::string request;
    if (!NyxFuzz::LoopbackServer::ReadUntil(socket, "\r\n\r\n", request))
        return;
    if (script.mode != Mode::RawAnswer) {
        const std::string key(HeaderValue(request, "sec-websocket-key"));
        NyxFuzz::LoopbackServer::SendAll(socket, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                                 "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                                                     AcceptKey(key) + "\r\n\r\n");
    }
    NyxFuzz::LoopbackServer::SendAll(socket, script.bytes);
    NyxFuzz::LoopbackServer::FinishAndDrain(socket);
}

NyxFuzz::LoopbackServer& Server()
{
    static NyxFuzz::LoopbackServer& server =
        NyxFuzz::LoopbackServer::Start([](int socket, const std::string& input) {
            Script script;
            script.mode = static_cast<Mode>(input.empty() ? 0 : input[0]);
            script.bytes = input.substr(input.empty() ? 0 : 1);
            Answer(socket, script);
        });
    return server;
}

// One frame as a server writes it.
void AppendFrame(FuzzedDataProvider& input, std::string& out, DataStream& data, bool& inMessage, bool& inText)
{
    static constexpr uint8_t kOpcodes[] = {0x1, 0x2, 0x0, 0x0, 0x1, 0x2, 0x8, 0x9, 0xA, 0x3, 0xB, 0xF};
    const uint8_t opcode = input.PickValueInArray(kOpcodes);
    const bool fin = input.ConsumeProbability<float>() < 0.7f;
    const uint8_t rsv =
        input.ConsumeProbability<float>() < 0.05f ? input.ConsumeIntegralInRange<uint8_t>(1, 7) : 0;
    const bool masked = input.ConsumeProbability<float>() < 0.05f;
    const uint8_t lengthForm = input.ConsumeIntegralInRange<uint8_t>(0, 9); // 8: 16-bit, 9: 64-bit
    std::string payload = input.ConsumeRandomLengthString(300);
    if (opcode == 0x1 && input.ConsumeBool())
        payload = "text \xC3\xA9 \xF0\x9F\x98\x80 " + payload.substr(0, payload.size() / 2);

    out.push_back(static_cast<char>((fin ? 0x80 : 0) | (rsv << 4) | opcode));
    const uint8_t maskBit = masked ? 0x80 : 0;
    if (lengthForm == 9 || payload.size() > 0xFFFF) {
        out.push_back(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>(static_cast<uint64_t>(payload.size()) >> shift));
    } else if (lengthForm == 8 || payload.size() > 125) {
        out.push_back(static_cast<char>(maskBit | 126));
        out.push_back(static_cast<char>(payload.size() >> 8));
        out.push_back(static_cast<char>(payload.size()));
    } else {
        out.push_back(static_cast<char>(maskBit | payload.size()));
    }
    std::string wire = payload;
    if (masked) {
        const char key[4] = {0x12, 0x34, 0x56, 0x78};
        out.append(key, 4);
        for (size_t i = 0; i < wire.size(); ++i)
            wire[i] ^= key[i % 4];
    }
    out += wire;

    // The data bytes a client may deliver: those of data frames that continue or start a message
    // as the protocol allows. What comes after a frame the client must refuse is never delivered,
    // so recording it too only widens what the check accepts before the refusal.
    const bool isData = opcode <= 0x2 && (opcode == 0 ? inMessage : !inMessage);
    if (!isData)
        return;
    if (opcode != 0)
        inText = opcode == 0x1;
    data.bytes += payload;
    data.text.insert(data.text.end(), payload.size(), inText);
    inMessage = !fin;
    if (fin)
        data.messageEnds.push_back(data.bytes.size());
}

void CheckPiece(const DataStream& data, size_t offset, const char* bytes, DWORD read,
                WINHTTP_WEB_SOCKET_BUFFER_TYPE type, bool known)
{
    const bool text = type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
                      type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE;
    const bool endsMessage = type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
                             type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
    if (!known)
        return; // raw input: nothing is known about what the bytes mean
    Check(offset + read <= data.bytes.size(), "no more data than the server sent");
    Check(std::string_view(bytes, read) == std::string_view(data.bytes).substr(offset, read),
          "data comes as the server sent it, in order");
    for (size_t i = offset; i < offset + read; ++i)
        Check(data.text[i] == text, "a piece has its message's kind");
    if (endsMessage)
        Check(std::find(data.messageEnds.begin(), data.messageEnds.end(), offset + read) !=
                  data.messageEnds.end(),
              "a message piece ends its message");
}

struct Handle {
    HINTERNET h;
    ~Handle()
    {
        if (h)
            WinHttpCloseHandle(h);
    }
};

void Receive(HINTERNET ws, const DataStream& data, DWORD bufferSize, bool known)
{
    std::vector<char> buffer(bufferSize);
    size_t offset = 0;
    for (int pieces = 0; pieces < 20000; ++pieces) {
        DWORD read = 0;
        WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
        const DWORD error = WinHttpWebSocketReceive(ws, buffer.data(), bufferSize, &read, &type);
        if (error != ERROR_SUCCESS) {
            Check(error >= WINHTTP_ERROR_BASE && error <= WINHTTP_ERROR_LAST, "a failed receive says why");
            return;
        }
        Check(read <= bufferSize, "a piece fits its buffer");
        if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
            USHORT status = 0;
            char reason[123];
            DWORD consumed = 0;
            if (WinHttpWebSocketQueryCloseStatus(ws, &status, reason, sizeof reason, &consumed) ==
                ERROR_SUCCESS)
                Check(consumed <= sizeof reason, "a close reason fits its buffer");
            return;
        }
        CheckPiece(data, offset, buffer.data(), read, type, known);
        offset += read;
    }
    NyxFuzz::Broken("the frames of one input end");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider input(bytes, size);
    const uint8_t choice = input.ConsumeIntegral<uint8_t>();
    const Mode mode = choice < 200 ? Mode::Frames : choice < 230 ? Mode::RawAfterUpgrade : Mode::RawAnswer;
    const DWORD bufferSize = input.ConsumeIntegralInRange<DWORD>(1, 300);
    std::string wire(1, static_cast<char>(mode));
    DataStream data;
    if (mode == Mode::Frames) {
        bool inMessage = false, inText = false;
        while (input.remaining_bytes() > 0)
            AppendFrame(input, wire, data, inMessage, inText);
    } else {
        wire += input.ConsumeRemainingBytesAsString();
    }

    NyxFuzz::LoopbackServer& server = Server();
    server.Serve(wire);
    Handle session{WinHttpOpen(L"fuzz", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0)};
    DWORD timeout = 5000;
    for (DWORD option :
         {DWORD{WINHTTP_OPTION_CONNECT_TIMEOUT}, DWORD{WINHTTP_OPTION_SEND_TIMEOUT},
          DWORD{WINHTTP_OPTION_RECEIVE_TIMEOUT}, DWORD{WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT}})
        WinHttpSetOption(session.h, option, &timeout, sizeof timeout);
    Handle connection{WinHttpConnect(session.h, L"127.0.0.1", server.Port(), 0)};
    Handle request{WinHttpOpenRequest(connection.h, L"GET", L"/", nullptr, nullptr, nullptr, 0)};
    Check(request.h != nullptr, "a request handle opens");
    WinHttpSetOption(request.h, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0);
    if (!WinHttpSendRequest(request.h, nullptr, 0, nullptr, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.h, nullptr))
        return 0;
    Handle ws{WinHttpWebSocketCompleteUpgrade(request.h, 0)};
    if (!ws.h)
        return 0;
    Receive(ws.h, data, bufferSize, mode == Mode::Frames);
    WinHttpWebSocketClose(ws.h, 1000, nullptr, 0);
    return 0;
}
