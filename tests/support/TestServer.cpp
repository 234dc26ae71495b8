/*
 * Starts child processes for tests, talks to them through a pipe on their stdout, and finds or
 * holds loopback ports. A server is created in one of two ways: a script reports its own port in
 * its first line, while a command is given a port that is polled until it accepts a connection.
 * Both go through Spawn, which yields the pid and the read end of the pipe, and both end in Stop,
 * which reaps the child and closes that end. Text read past a newline waits in a buffer for the
 * next ReadLine.
 */
#include "TestServer.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace NyxTest {

namespace {

pid_t Spawn(const std::vector<std::string>& argv, int& outFd)
{
    int fds[2];
    // Close-on-exec keeps both ends out of other programs started later. A write end inherited by
    // another server would keep end-of-file from arriving here after this child has gone.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // The copy made by dup2 does not carry the close-on-exec flag, so stdout survives the exec
        // while both original descriptors close.
        dup2(fds[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run or be flushed twice.
        _exit(127);
    }
    // The parent must give up its write end, or read would never report end-of-file when the child
    // exits.
    close(fds[1]);
    outFd = fds[0];
    return child;
}

} // namespace

TestServer::TestServer(const std::string& script, const std::vector<std::string>& args)
{
    // -u turns off Python's output buffering, so the READY line reaches the pipe as soon as it is
    // printed.
    std::vector<std::string> argv{NYX_PYTHON, "-u", std::string(NYX_SERVERS_DIR) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    pid = Spawn(argv, outFd);
    std::string first = ReadLine(std::chrono::seconds(20));
    // Covers a wrong first line as well as the empty string of a time-out or early exit. The
    // destructor does not run for an object whose constructor throws, so the child has to be
    // stopped here. For "READY 5000", the text from index 6 gives port 5000.
    if (first.rfind("READY ", 0) != 0) {
        Stop();
        throw std::runtime_error("server " + script + " did not start: '" + first + "'");
    }
    port = std::stoi(first.substr(6));
}

TestServer TestServer::Command(const std::vector<std::string>& argv, int readyPort,
                               const std::string& address)
{
    TestServer server;
    server.pid = Spawn(argv, server.outFd);
    server.port = readyPort;
    if (!WaitForPort(readyPort, std::chrono::seconds(20), address)) {
        server.Stop();
        throw std::runtime_error("server " + argv[0] + " did not start");
    }
    return server;
}

TestServer::TestServer(TestServer&& other) noexcept
    : pid(other.pid), port(other.port), outFd(other.outFd), pending(std::move(other.pending))
{
    // The moved-from object must forget the child and the pipe, or its destructor would stop a
    // server that the new object now owns.
    other.pid = -1;
    other.outFd = -1;
}

TestServer::~TestServer()
{
    Stop();
}

// Asks with SIGTERM, polls up to 100 times at 50 ms (about five seconds), then uses SIGKILL and
// waits without limit. Either way the child is reaped, so no zombie remains. Both handles are
// reset to -1, which makes a second call, such as the one from the destructor, do nothing.
void TestServer::Stop()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    if (outFd >= 0) {
        close(outFd);
        outFd = -1;
    }
}

std::string TestServer::ReadLine(std::chrono::milliseconds timeout)
{
    // One deadline covers the whole call, so output that trickles in without a newline cannot
    // extend the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered text is looked at before the descriptor and the clock, so complete lines
        // already received are still returned after Stop.
        auto nl = pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (outFd < 0 || left.count() <= 0)
            return {};
        pollfd p{outFd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buf[4096];
        ssize_t n = read(outFd, buf, sizeof buf);
        // End-of-file or an error; an unfinished last line stays in the buffer and is not
        // returned.
        if (n <= 0)
            return {};
        pending.append(buf, static_cast<size_t>(n));
    }
}

int FreePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port field is still zero, which lets the kernel pick a free port; getsockname then reads
    // the choice back.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

HeldPort::HeldPort(bool listening)
{
    // The member named socket hides the function of that name, hence the leading colons.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    // Without listen the port stays reserved but connections to it are refused; with it the kernel
    // completes connections that nobody accepts.
    if (listening)
        listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    socket = fd;
    port = ntohs(address.sin_port);
}

HeldPort::~HeldPort()
{
    close(static_cast<int>(socket));
}

bool HasIpv6Loopback()
{
    int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

bool WaitForPort(int port, std::chrono::milliseconds timeout, const std::string& address)
{
    sockaddr_storage peer{};
    socklen_t peerLength = 0;
    if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
        inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        peerLength = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
        peerLength = sizeof *v4;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt gets a new socket, because one whose connect failed cannot portably be used
        // to connect again.
        int s = socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool ok = connect(s, reinterpret_cast<sockaddr*>(&peer), peerLength) == 0;
        close(s);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace NyxTest
