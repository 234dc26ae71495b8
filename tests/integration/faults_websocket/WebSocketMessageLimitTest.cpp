// A server that sends a message without end (a frame that announces 2^62 bytes, text fragments for
// ever) meets the client's message limit: the client fails the connection with 1009, reports it,
// and connects again, and its memory stays near the limit.
#include "FramesServer.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace NyxTest;

namespace {

// The process's resident set: now, and its peak since the last ResetPeakResident.
size_t StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoul(line.substr(field.size() + 1));
    return 0;
}

// The sanitizers' shadow memory and quarantine count in the resident set too.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kResidentFactor = 8;
#elif defined(__SANITIZE_ADDRESS__)
constexpr size_t kResidentFactor = 4;
#else
constexpr size_t kResidentFactor = 1;
#endif

bool ResetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

TEST(WebSocketMessageLimit, AnEndlessMessageFailsTheConnectionWith1009AndTheClientConnectsAgain)
{
    struct Case {
        std::string name;
        std::string start; // what the server sends first
        std::string unit;  // then this, for ever
        size_t limit;      // 0: the client's default
    };
    const std::string hugeText = std::string("\x81\x7f\x40\0\0\0\0\0\0\0", 10); // 2^62 bytes announced
    const Case cases[] = {
        {"huge-frame", hugeText, std::string(1024, 'a'), 0},
        {"endless-fragments", Frame(kText, "start", false), Frame(kCont, std::string(1000, 'b'), false),
         1 << 20},
    };
    TestServer server = StartFramesServer();
    ServerLog log(server);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string unit = Hex(c.unit);
        std::wstring path = ScriptPath(c.name, {c.start}) + L"/s" + std::wstring(unit.begin(), unit.end());
        ClientEvents events;
        NyxWeb::WebSocket::Client client;
        EXPECT_EQ(client.GetMaxMessageSize(), size_t{16} << 20);
        if (c.limit)
            client.SetMaxMessageSize(c.limit);
        size_t limit = client.GetMaxMessageSize();
        Aim(client, server.Port(), path);
        events.Attach(client);
        ASSERT_TRUE(ResetPeakResident());
        size_t before = StatusKiB("VmRSS");
        client.Run();
        ASSERT_TRUE(events.WaitFor("error"));
        size_t peak = StatusKiB("VmHWM");
        EXPECT_EQ(events.Texts().at(1),
                  "error The server's WebSocket message is longer than the client's limit of " +
                      std::to_string(limit) + " bytes.");
        ASSERT_TRUE(events.WaitFor("connect", 2)) << "the worker connects again";
        ConnectionLog seen = log.Connection(path);
        std::vector<SeenFrame> closes = seen.Of(kClose);
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0].CloseCode(), 1009u);
        // The message itself, its copies as it grows, and the engine's buffers; without the limit
        // the client grows by tens of megabytes a second.
        EXPECT_LT(peak - before, kResidentFactor * (3 * limit / 1024 + 32 * 1024))
            << "KiB over the resident set before";
        client.Close();
    }
}

} // namespace
