#pragma once
// The raw frames server (tests/servers/ws_frames_server.py), frames built byte by byte for its
// scripts, what it saw of one connection, and a log of a client's events.
#include "ClientEvents.h"
#include "TestServer.h"
#include "WebSocketClient.h"

#include <NyxText.h>

#include <winhttp.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace NyxTest {

enum Opcode : uint8_t { kCont = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

// One frame as a server sends it: unmasked unless `mask`; `rsv` are the three reserved bits (4, 2, 1
// for RSV1..RSV3).
inline std::string Frame(uint8_t opcode, const std::string& payload, bool fin = true, uint8_t rsv = 0,
                         bool mask = false)
{
    std::string out;
    out += static_cast<char>((fin ? 0x80 : 0) | (rsv & 7) << 4 | (opcode & 0x0F));
    uint8_t maskBit = mask ? 0x80 : 0;
    size_t size = payload.size();
    if (size < 126) {
        out += static_cast<char>(maskBit | size);
    } else if (size < 65536) {
        out += static_cast<char>(maskBit | 126);
        out += static_cast<char>(size >> 8);
        out += static_cast<char>(size & 0xFF);
    } else {
        out += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((size >> shift) & 0xFF);
    }
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    if (mask)
        out.append(key, 4);
    for (size_t i = 0; i < size; ++i)
        out += mask ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
    return out;
}

inline std::string ClosePayload(unsigned code, const std::string& reason = {})
{
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A script path: "/<mode>/<name>/<piece>/...", each piece in hex, except the server's own steps
// (p<ms>, r, h, x), which go in as they are.
inline std::wstring ScriptPath(const std::string& name, const std::vector<std::string>& pieces,
                               const std::string& mode = "play")
{
    std::string path = "/" + mode + "/" + name;
    for (const std::string& piece : pieces) {
        bool step = piece == "r" || piece == "h" || piece == "x" ||
                    (piece.size() > 1 && piece[0] == 'p' && isdigit(static_cast<unsigned char>(piece[1])));
        path += "/" + (step ? piece : Hex(piece));
    }
    return std::wstring(path.begin(), path.end());
}

inline TestServer StartFramesServer()
{
    return TestServer("ws_frames_server.py");
}

// What the client sent on one connection, as the server logged it.
struct SeenFrame {
    unsigned opcode = 0;
    bool fin = false;
    std::string payloadHex;
    unsigned CloseCode() const
    {
        return payloadHex.size() >= 4 ? std::stoul(payloadHex.substr(0, 4), nullptr, 16) : 0;
    }
};

struct ConnectionLog {
    bool found = false; // the connection was seen at all
    bool ended = false; // and its end
    std::vector<SeenFrame> frames;
    std::vector<SeenFrame> Of(unsigned opcode) const
    {
        std::vector<SeenFrame> out;
        for (const SeenFrame& f : frames)
            if (f.opcode == opcode)
                out.push_back(f);
        return out;
    }
};

// The server's lines, kept as they are read, so that connections can be looked at in any order.
class ServerLog {
  public:
    explicit ServerLog(TestServer& server) : server(server) {}

    // What the scripted connection to `path` logged, once it ended (or what came in time).
    ConnectionLog Connection(const std::wstring& path,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            ConnectionLog log = Parse(std::string(path.begin(), path.end()));
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (log.ended || left.count() <= 0)
                return log;
            std::string line = server.ReadLine(left);
            if (line.empty())
                return log;
            lines.push_back(line);
        }
    }

  private:
    ConnectionLog Parse(const std::string& path) const
    {
        ConnectionLog log;
        std::string id;
        const std::string tail = " " + path + " script";
        for (const std::string& line : lines) {
            if (id.empty()) {
                if (line.rfind("CONN ", 0) == 0 && line.size() > tail.size() &&
                    line.compare(line.size() - tail.size(), std::string::npos, tail) == 0) {
                    id = line.substr(5, line.find(' ', 5) - 5);
                    log.found = true;
                }
                continue;
            }
            if (line == "EOF " + id) {
                log.ended = true;
                break;
            }
            // FRAME <n> <opcode> <fin> <hex>
            std::string prefix = "FRAME " + id + " ";
            if (line.rfind(prefix, 0) != 0)
                continue;
            SeenFrame frame;
            size_t at = prefix.size();
            size_t space = line.find(' ', at);
            frame.opcode = std::stoul(line.substr(at, space - at));
            frame.fin = line[space + 1] == '1';
            frame.payloadHex = line.size() > space + 3 ? line.substr(space + 3) : "";
            log.frames.push_back(frame);
        }
        return log;
    }

    TestServer& server;
    std::vector<std::string> lines;
};

inline void Aim(NyxWeb::WebSocket::IWebSocketClient& client, int port, const std::wstring& path,
                int pauseMs = 100)
{
    client.SetHost(L"127.0.0.1");
    client.SetPort(port);
    client.SetPath(path.c_str());
    client.SetReconnectionTimeout(pauseMs);
}

// The reports of a connection failed for a broken frame and of a close frame from the server.
inline std::string InvalidResponse()
{
    return ErrorReport(ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
}
inline std::string ClosedByServer()
{
    return ErrorReport(ERROR_SUCCESS);
}

} // namespace NyxTest
