// The client against a server that sends exact frames: what RFC 6455 allows is taken (fragments with
// pings between them, control frames at their limits, every valid close code), and what it forbids
// fails the connection with a close frame of the right code (1002, or 1007 for text that is no
// UTF-8). Either way nothing that came before is lost, nothing broken is delivered, and the worker
// connects again.
#include "FramesServer.h"

#include <gtest/gtest.h>

using namespace NyxTest;
using NyxWeb::WebSocket::Client;

namespace {

const std::string kBefore = Frame(kText, "before");

struct ProtocolCase {
    std::string name;
    std::vector<std::string> script;         // after the "before" message
    std::vector<std::string> delivered = {}; // messages after "before", in order
    std::string error = {};                  // the one error report
    unsigned clientClose = 0;                // the code of the client's close frame
    std::vector<std::string> pongs = {};     // payloads (hex) the client must answer with
};

std::wstring PathOf(const ProtocolCase& c)
{
    std::vector<std::string> pieces{kBefore};
    pieces.insert(pieces.end(), c.script.begin(), c.script.end());
    return ScriptPath(c.name, pieces);
}

// One scripted session, then the reconnection to a plain echo session.
void Play(TestServer& server, const ProtocolCase& c)
{
    SCOPED_TRACE(c.name);
    std::wstring path = PathOf(c);
    ClientEvents events;
    Client client;
    Aim(client, server.Port(), path);
    events.Attach(client);
    client.Run();
    ASSERT_TRUE(events.WaitFor("connect", 2)) << ::testing::PrintToString(events.Texts());
    client.Send(L"after");
    ASSERT_TRUE(events.WaitFor("recv after"));
    client.Close();

    std::vector<std::string> expected{"connect", "recv before"};
    for (const std::string& text : c.delivered)
        expected.push_back("recv " + text);
    expected.insert(expected.end(), {c.error, "connect", "recv after"});
    std::vector<std::string> seen = events.Texts();
    seen.resize(std::min(seen.size(), expected.size())); // the orderly Close's own reports follow
    EXPECT_EQ(seen, expected);

    ConnectionLog log = ServerLog(server).Connection(path);
    ASSERT_TRUE(log.ended);
    std::vector<SeenFrame> closes = log.Of(kClose);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].CloseCode(), c.clientClose);
    std::vector<std::string> pongs;
    for (const SeenFrame& f : log.Of(kPong))
        pongs.push_back(f.payloadHex);
    EXPECT_EQ(pongs, c.pongs);
}

TEST(WebSocketProtocol, ValidFramesAreTakenAndTheServersCloseIsAnswered)
{
    TestServer server = StartFramesServer();
    std::string ping125(125, 'p');
    std::string reason123(123, 'r');
    std::vector<ProtocolCase> cases = {
        {"pings-between-fragments",
         {Frame(kText, "Hel", false), Frame(kPing, "p1"), Frame(kCont, "lo ", false), Frame(kPing, ""),
          Frame(kCont, "w\xC3\xB6rld"), Frame(kClose, ClosePayload(1000)), "r"},
         {"Hello w\xC3\xB6rld"},
         ClosedByServer(),
         1000,
         {Hex("p1"), ""}},
        {"ping-125",
         {Frame(kPing, ping125), Frame(kClose, ClosePayload(1000)), "r"},
         {},
         ClosedByServer(),
         1000,
         {Hex(ping125)}},
        {"empty-fragments",
         {Frame(kText, "", false), Frame(kCont, "", false), Frame(kCont, "x"),
          Frame(kClose, ClosePayload(1000)), "r"},
         {"x"},
         ClosedByServer(),
         1000},
        {"close-reason-123", {Frame(kClose, ClosePayload(1000, reason123)), "r"}, {}, ClosedByServer(), 1000},
    };
    for (unsigned code :
         {1000u, 1001u, 1002u, 1003u, 1007u, 1008u, 1009u, 1010u, 1011u, 3000u, 3999u, 4000u, 4999u})
        cases.push_back({"close-" + std::to_string(code),
                         {Frame(kClose, ClosePayload(code, "bye")), "r"},
                         {},
                         ClosedByServer(),
                         code});
    for (const ProtocolCase& c : cases)
        Play(server, c);
}

TEST(WebSocketProtocol, ForbiddenFramesFailTheConnectionWithAProtocolError)
{
    TestServer server = StartFramesServer();
    std::vector<ProtocolCase> cases = {
        {"ping-126", {Frame(kPing, std::string(126, 'p'))}},
        {"close-126", {Frame(kClose, ClosePayload(1000, std::string(124, 'r')))}},
        {"fragmented-ping", {Frame(kPing, "a", false), Frame(kCont, "b")}},
        {"close-1-byte", {Frame(kClose, "\x03")}},
        {"masked", {Frame(kText, "masked", true, 0, true)}},
        {"rsv1", {Frame(kText, "x", true, 4)}},
        {"rsv2", {Frame(kText, "x", true, 2)}},
        {"rsv3", {Frame(kText, "x", true, 1)}},
        {"rsv-on-ping", {Frame(kPing, "x", true, 4)}},
        {"continuation-first", {Frame(kCont, "orphan")}},
        {"text-inside-text", {Frame(kText, "a", false), Frame(kText, "b")}},
        {"binary-inside-text", {Frame(kText, "a", false), Frame(kBinary, "b")}},
        {"close-reason-no-utf8", {Frame(kClose, ClosePayload(1000, "\xCE\xBA\xFF"))}},
    };
    for (uint8_t opcode : {3, 4, 5, 6, 7, 0xB, 0xC, 0xD, 0xE, 0xF})
        cases.push_back({"opcode-" + std::to_string(opcode), {Frame(opcode, "x")}});
    for (unsigned code : {0u, 999u, 1004u, 1005u, 1006u, 1015u, 1016u, 2999u, 5000u, 65535u})
        cases.push_back({"close-" + std::to_string(code), {Frame(kClose, ClosePayload(code))}});
    for (ProtocolCase& c : cases) {
        c.error = InvalidResponse();
        c.clientClose = 1002;
        Play(server, c);
    }
}

TEST(WebSocketProtocol, TextThatIsNoUtf8FailsTheConnectionWithInvalidPayload)
{
    TestServer server = StartFramesServer();
    std::vector<ProtocolCase> cases = {
        {"surrogate", {Frame(kText, "\xCE\xBA\xED\xA0\x80")}},
        {"overlong", {Frame(kText, "\xC0\xAF")}},
        {"beyond-10ffff", {Frame(kText, "\xF4\x90\x80\x80")}},
        {"cut-at-message-end", {Frame(kText, "ab\xCE")}},
        {"bad-in-later-fragment", {Frame(kText, "good ", false), Frame(kCont, "\xFF")}},
        // A sequence split between fragments is valid, and so is the message.
        {"split-sequence",
         {Frame(kText, "\xCE", false), Frame(kCont, "\xBA"), Frame(kText, "\xFF")},
         {"\xCE\xBA"}},
    };
    for (ProtocolCase& c : cases) {
        c.error = InvalidResponse();
        c.clientClose = 1007;
        Play(server, c);
    }
}

} // namespace
