#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NyxTest {

namespace {

int ListenOnLoopback(int& port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, 4);
    socklen_t length = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return s;
}

bool Readable(int fd, int milliseconds)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, milliseconds) > 0;
}

int AcceptWithin(int listener, int milliseconds)
{
    return Readable(listener, milliseconds) ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
}

void SendAll(int fd, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

ScriptedPeer::~ScriptedPeer()
{
    for (int fd : {data, dataListener, control})
        if (fd >= 0)
            close(fd);
}

void ScriptedPeer::Send(const std::string& text)
{
    SendAll(control, text);
}

std::string ScriptedPeer::ReadLine()
{
    for (;;) {
        if (size_t end = pending.find("\r\n"); end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            return line;
        }
        char buffer[1024];
        if (control < 0 || !Readable(control, 10000))
            return {};
        ssize_t n = recv(control, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        pending.append(buffer, static_cast<size_t>(n));
    }
}

void ScriptedPeer::OfferPassiveData()
{
    int port = 0;
    dataListener = ListenOnLoopback(port);
    Send("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n");
}

bool ScriptedPeer::AcceptData()
{
    data = AcceptWithin(dataListener, 10000);
    return data >= 0;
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
        port = f[4] * 256 + f[5];
    }
    if (port <= 0 || port > 65535)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1)
        return false;
    data = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(data, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(data);
        data = -1;
        return false;
    }
    return true;
}

std::string ScriptedPeer::ReceiveSomeData(size_t count)
{
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < count && Readable(data, 10000)) {
        ssize_t n = recv(data, buffer, sizeof buffer, 0);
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
    close(data);
    data = -1;
}

void ScriptedPeer::CloseControl()
{
    close(control);
    control = -1;
}

void ScriptedPeer::WaitForClose()
{
    while (control >= 0 && Readable(control, 10000)) {
        char buffer[256];
        if (recv(control, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}

ScriptedServer::ScriptedServer(std::function<void(ScriptedPeer&)> script)
{
    listener = ListenOnLoopback(port);
    worker = std::thread([this, script = std::move(script)] {
        int control = AcceptWithin(listener, 10000);
        if (control < 0)
            return;
        ScriptedPeer peer(control);
        script(peer);
    });
}

ScriptedServer::ScriptedServer(std::function<void(ScriptedPeer&, int connection)> script, int connections)
{
    listener = ListenOnLoopback(port);
    auto shared = std::make_shared<std::function<void(ScriptedPeer&, int)>>(std::move(script));
    worker = std::thread([this, shared, connections] {
        for (int n = 0; n < connections; ++n) {
            int control = AcceptWithin(listener, 10000);
            if (control < 0)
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
    shutdown(listener, SHUT_RDWR);
    worker.join();
    for (std::thread& t : served)
        t.join();
    close(listener);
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
                then(peer, line);
                return;
            }
        }
    };
}

} // namespace NyxTest
