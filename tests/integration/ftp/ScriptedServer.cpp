/*
 * Plays the server side of an FTP conversation over loopback sockets, with the replies dictated by
 * a test's script. A server object listens in its constructor, then accepts on a worker thread and
 * hands each control socket to a ScriptedPeer, which closes its sockets once the script returns.
 * Before moving data, a script must either offer a passive port and accept on it or connect to the
 * client's active address. Waits for the client are bounded at 10 s, so a quiet client ends a
 * script instead of hanging the test.
 */
#include "ScriptedServer.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace NyxTest {

using namespace Loopback;

ScriptedPeer::~ScriptedPeer()
{
    for (Socket socket : {data, dataListener, control})
        Close(socket);
}

void ScriptedPeer::Send(const std::string& text)
{
    SendAll(control, text);
}

// One receive may bring several lines or part of one, so bytes past the first CR LF stay in
// `pending` for the next call: "USER u\r\nPA" gives "USER u" and keeps "PA". An empty line also
// returns "", which callers cannot tell from a close.
std::string ScriptedPeer::ReadLine()
{
    for (;;) {
        if (size_t end = pending.find("\r\n"); end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            return line;
        }
        char buffer[1024];
        if (control == kNone || !Readable(control, 10000))
            return {};
        long n = Receive(control, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        pending.append(buffer, static_cast<size_t>(n));
    }
}

void ScriptedPeer::OfferPassiveData()
{
    int port = 0;
    dataListener = Listen(port);
    Send("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n");
}

bool ScriptedPeer::AcceptData()
{
    data = Accept(dataListener, 10000, never);
    return data != kNone;
}

void ScriptedPeer::SendData(const std::string& bytes)
{
    SendAll(data, bytes);
}

bool ScriptedPeer::ConnectActiveData(const std::string& line)
{
    std::string host;
    int port = -1;
    if (line.rfind("EPRT ", 0) == 0 && line.size() > 6) {
        // EPRT |1|127.0.0.1|port|, with any delimiter.
        const char d = line[5];
        const size_t a = line.find(d, 6), b = line.find(d, a + 1), c = line.find(d, b + 1);
        if (c == std::string::npos)
            return false;
        host = line.substr(a + 1, b - a - 1);
        port = std::atoi(line.substr(b + 1, c - b - 1).c_str());
    } else if (line.rfind("PORT ", 0) == 0) {
        int f[6] = {};
        if (std::sscanf(line.c_str() + 5, "%d,%d,%d,%d,%d,%d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) != 6)
            return false;
        host = std::to_string(f[0]) + "." + std::to_string(f[1]) + "." + std::to_string(f[2]) + "." +
               std::to_string(f[3]);
        // The port comes as two decimal bytes, high one first: 195,80 gives 195 * 256 + 80 =
        // 50000.
        port = f[4] * 256 + f[5];
    }
    if (port <= 0 || port > 65535)
        return false;
    data = Connect(host, port);
    return data != kNone;
}

std::string ScriptedPeer::ReceiveSomeData(size_t count)
{
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < count && Readable(data, 10000)) {
        long n = Receive(data, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

std::string ScriptedPeer::ReceiveData()
{
    return ReceiveSomeData(std::string::npos);
}

void ScriptedPeer::CloseData()
{
    Close(data);
    // Keeps the destructor from closing the same handle again, when it may already belong to
    // another socket.
    data = kNone;
}

void ScriptedPeer::CloseControl()
{
    Close(control);
    control = kNone;
}

void ScriptedPeer::WaitForClose()
{
    while (control != kNone && Readable(control, 10000)) {
        char buffer[256];
        if (Receive(control, buffer, sizeof buffer) <= 0)
            return;
    }
}

ScriptedServer::ScriptedServer(std::function<void(ScriptedPeer&)> script)
{
    // Listening before the thread starts lets a client connect as soon as the constructor returns.
    listener = Listen(port);
    worker = std::thread([this, script = std::move(script)] {
        Socket control = Accept(listener, 10000, stopping);
        if (control == kNone)
            return;
        ScriptedPeer peer(control);
        script(peer);
    });
}

ScriptedServer::ScriptedServer(std::function<void(ScriptedPeer&, int connection)> script, int connections)
{
    listener = Listen(port);
    // All connection threads call this one script object, possibly at the same time, so whatever
    // it captures must allow that.
    auto shared = std::make_shared<std::function<void(ScriptedPeer&, int)>>(std::move(script));
    worker = std::thread([this, shared, connections] {
        for (int n = 0; n < connections; ++n) {
            Socket control = Accept(listener, 10000, stopping);
            if (control == kNone)
                return;
            served.emplace_back([control, n, shared] {
                ScriptedPeer peer(control);
                (*shared)(peer, n);
            });
        }
    });
}

ScriptedServer::~ScriptedServer()
{
    // Wakes a script still waiting for a connection; a script waiting for the client ends by
    // its own time-outs once the client is gone.
    stopping.store(true);
    // The worker goes first because it appends to `served` and accepts on the listener.
    worker.join();
    for (std::thread& t : served)
        t.join();
    Close(listener);
}

std::function<void(ScriptedPeer&)> AfterLogin(ScriptAfterLogin then)
{
    return [then = std::move(then)](ScriptedPeer& peer) {
        peer.Send("220 scripted\r\n");
        for (std::string line = peer.ReadLine(); !line.empty(); line = peer.ReadLine()) {
            if (line.rfind("USER", 0) == 0) {
                peer.Send("331 password please\r\n");
            } else if (line.rfind("PASS", 0) == 0) {
                peer.Send("230 in\r\n");
            } else if (line.rfind("TYPE", 0) == 0) {
                peer.Send("200 type set\r\n");
            } else {
                // Runs once per connection; when it returns, the peer is destroyed and the control
                // connection closes.
                then(peer, line);
                return;
            }
        }
    };
}

} // namespace NyxTest
