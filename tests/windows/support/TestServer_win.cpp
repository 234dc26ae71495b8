// The test servers under Wine. A Windows process there cannot start a Linux program and keep its
// PID, so the servers are started on the build machine by tests/windows/launcher.py, which
// scripts/test-windows runs and names in NYX_LAUNCHER_PORT. Each server is one connection to the
// launcher: the request line names the program, the reply is its PID and then its stdout, and
// closing the connection stops the server.
#include "TestServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace NyxTest {

namespace {

// Built only as the static inside Loopback, so WSAStartup runs once, on first use, even if two
// threads arrive together.
struct Winsock {
    Winsock()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};

sockaddr_in Loopback(int port)
{
    static const Winsock started;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// The caller owns the socket returned. A failed connect closes its socket here, so INVALID_SOCKET
// leaves nothing to clean up.
SOCKET ConnectTo(int port)
{
    const sockaddr_in a = Loopback(port);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET && connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return s;
    if (s != INVALID_SOCKET)
        closesocket(s);
    return INVALID_SOCKET;
}

int LauncherPort()
{
    const char* port = std::getenv("NYX_LAUNCHER_PORT");
    if (!port || !*port)
        throw std::runtime_error(
            "NYX_LAUNCHER_PORT is not set: run the Windows suites through scripts/test-windows");
    // Text that is not a number gives 0, to which no connection succeeds, so Command then throws.
    return std::atoi(port);
}

// The launcher's request: one argument per line, ended by an empty line. Arguments never hold a
// line break (they are paths, ports and nginx directives written on one line).
std::string Request(const std::vector<std::string>& argv)
{
    std::string request;
    for (const auto& a : argv) {
        // An empty argument would read as the empty line that ends the request, and a line break
        // would split one argument into two. {"nginx", "-c", "a.conf"} becomes
        // "nginx\n-c\na.conf\n\n".
        if (a.empty() || a.find_first_of("\r\n") != std::string::npos)
            throw std::runtime_error("argument the launcher cannot carry: '" + a + "'");
        request += a + "\n";
    }
    return request + "\n";
}

} // namespace

// Returns once the launcher has reported the PID and, for a readyPort above 0, once that port
// accepts connections. With readyPort 0 the caller must find out by itself when the server is
// ready, as the script constructor does from its output.
TestServer TestServer::Command(const std::vector<std::string>& argv, int readyPort,
                               const std::string& address)
{
    TestServer server;
    const SOCKET s = ConnectTo(LauncherPort());
    if (s == INVALID_SOCKET)
        throw std::runtime_error("the launcher does not answer on NYX_LAUNCHER_PORT");
    // From here the object owns the connection, so if Request throws, the destructor still closes
    // it.
    server.outFd = static_cast<int>(s);
    const std::string request = Request(argv);
    send(s, request.data(), static_cast<int>(request.size()), 0);
    // ReadLine gives an empty string on a time-out or a closed connection, which fails the "PID "
    // test below like a refusal.
    const std::string started = server.ReadLine(std::chrono::seconds(20));
    if (started.rfind("PID ", 0) != 0) {
        server.Stop();
        throw std::runtime_error("the launcher could not start " + argv[0] + ": '" + started + "'");
    }
    server.pid = static_cast<pid_t>(std::stol(started.substr(4)));
    server.port = readyPort;
    if (readyPort > 0 && !WaitForPort(readyPort, std::chrono::seconds(20), address)) {
        server.Stop();
        throw std::runtime_error("server " + argv[0] + " did not start");
    }
    return server;
}

// Starts the script through Command, takes over its connection, then waits for the line "READY
// <port>" on the script's output.
TestServer::TestServer(const std::string& script, const std::vector<std::string>& args)
{
    // -u turns off Python's output buffering; without it the READY line could sit in the script's
    // buffer until ReadLine times out.
    std::vector<std::string> argv{NYX_PYTHON, "-u", std::string(NYX_SERVERS_DIR) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    TestServer started = Command(argv, 0);
    // Swapping leaves one owner: started's destructor runs Stop when this constructor ends and
    // would close a connection it still held. pending must come along too, because the read that
    // brought the PID line may already have brought part of the READY line.
    std::swap(pid, started.pid);
    std::swap(outFd, started.outFd);
    pending.swap(started.pending);
    const std::string first = ReadLine(std::chrono::seconds(20));
    if (first.rfind("READY ", 0) != 0) {
        // The destructor does not run for an object whose constructor throws, so the server has to
        // be stopped by hand.
        Stop();
        throw std::runtime_error("server " + script + " did not start: '" + first + "'");
    }
    port = std::stoi(first.substr(6));
}

TestServer::TestServer(TestServer&& other) noexcept
    : pid(other.pid), port(other.port), outFd(other.outFd), pending(std::move(other.pending))
{
    // With outFd at -1, Stop in the destructor of the moved-from object leaves the connection to
    // its new owner.
    other.pid = -1;
    other.outFd = -1;
}

TestServer::~TestServer()
{
    Stop();
}

// May be called repeatedly: outFd is -1 after the first call, so later ones, the destructor's
// included, touch no socket.
void TestServer::Stop()
{
    // The launcher stops the server (SIGTERM, then SIGKILL) when its connection ends, and answers
    // by closing its side once the server is gone.
    if (outFd >= 0) {
        const auto s = static_cast<SOCKET>(outFd);
        // Ends only the sending side, which tells the launcher to stop the server while its answer
        // can still be received.
        shutdown(s, SD_SEND);
        char sink[4096];
        DWORD timeout = 15000;
        // Winsock takes this time-out as a DWORD of milliseconds, not as a timeval. It bounds each
        // recv, not the whole loop.
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        // Discards output the server still had under way, until the launcher closes its side (0)
        // or the time-out or another error ends the wait (negative).
        while (recv(s, sink, sizeof sink, 0) > 0) {
        }
        closesocket(s);
        outFd = -1;
    }
    pid = -1;
}

// Returns the next line without its '\n'. An empty result means a time-out, a closed connection or
// a line that was itself empty. Bytes past the newline stay in pending for the next call: "PID
// 7\nREA" returns "PID 7" and keeps "REA".
std::string TestServer::ReadLine(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto nl = pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // The time left is worked out anew on each pass, so output that trickles in cannot stretch
        // the limit. The test also keeps a negative value from WSAPoll, which would take it as a
        // wait without end.
        if (outFd < 0 || left.count() <= 0)
            return {};
        const auto s = static_cast<SOCKET>(outFd);
        WSAPOLLFD p{s, POLLRDNORM, 0};
        if (WSAPoll(&p, 1, static_cast<INT>(left.count())) <= 0)
            return {};
        char buf[4096];
        const int n = recv(s, buf, sizeof buf, 0);
        if (n <= 0)
            return {};
        pending.append(buf, static_cast<size_t>(n));
    }
}

// Binding to port 0 makes the system choose a port, which getsockname then reads back. The port is
// released before the return, unlike HeldPort's.
int FreePort()
{
    sockaddr_in a = Loopback(0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s);
    return ntohs(a.sin_port);
}

// Keeps a port bound for the life of the object. Without listen, connections to it are refused;
// with it, they are completed by the system though nothing here accepts them.
HeldPort::HeldPort(bool listening)
{
    sockaddr_in address = Loopback(0);
    // The :: is needed because the member named socket hides the Winsock function.
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), length);
    if (listening)
        listen(s, 4);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    socket = static_cast<intptr_t>(s);
    port = ntohs(address.sin_port);
}

HeldPort::~HeldPort()
{
    closesocket(static_cast<SOCKET>(socket));
}

// Binds to ::1 as well, because an IPv6 socket can be created on a machine that has no such
// address.
bool HasIpv6Loopback()
{
    Loopback(0); // Winsock started
    const SOCKET s = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    closesocket(s);
    return ok;
}

bool WaitForPort(int port, std::chrono::milliseconds timeout, const std::string& address)
{
    sockaddr_storage peer{};
    int peerLength = 0;
    if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
        inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<u_short>(port));
        peerLength = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
        *v4 = Loopback(port);
        inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
        peerLength = sizeof *v4;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The deadline is checked between tries only, so a slow connect can run past it. A successful
    // try is a real connection, which the server sees open and close without any data.
    while (std::chrono::steady_clock::now() < deadline) {
        const SOCKET s = socket(peer.ss_family, SOCK_STREAM, IPPROTO_TCP);
        const bool ok =
            s != INVALID_SOCKET && connect(s, reinterpret_cast<const sockaddr*>(&peer), peerLength) == 0;
        if (s != INVALID_SOCKET)
            closesocket(s);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace NyxTest
