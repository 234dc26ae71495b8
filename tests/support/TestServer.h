#pragma once
// Real servers for integration tests: a child process started by the fixture and stopped again
// (by its PID) when the object goes.
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace NyxTest {

class TestServer {
  public:
    // Runs `python3 tests/servers/<script> args...`. The script binds 127.0.0.1 on a port the OS
    // chooses and prints "READY <port>" as its first line on stdout; later lines stay readable
    // through ReadLine.
    TestServer(const std::string& script, const std::vector<std::string>& args = {});
    // Runs any program; `readyPort` is the port it was told to listen on (at `address`), and the
    // server counts as started once a TCP connection to it succeeds.
    static TestServer Command(const std::vector<std::string>& argv, int readyPort,
                              const std::string& address = "127.0.0.1");

    TestServer(TestServer&& other) noexcept;
    TestServer& operator=(TestServer&&) = delete;
    ~TestServer();

    int Port() const { return port; }
    pid_t Pid() const { return pid; }
    // The next line the server wrote to stdout (without the newline), or "" at end / time-out.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void Stop();

  private:
    TestServer() = default;
    pid_t pid = -1;
    int port = 0;
    int outFd = -1;
    std::string pending;
};

// A port that was free a moment ago, for servers that must be told their port.
int FreePort();
// True once a TCP connection to address:port (an IPv4 or IPv6 address) succeeds within the time-out.
bool WaitForPort(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                 const std::string& address = "127.0.0.1");
// A TCP socket bound to a port of 127.0.0.1 for as long as it lives: no other socket of the machine
// gets that port meanwhile, neither a server of another test nor a connection as its source port.
class HeldPort {
  public:
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int Port() const { return port; }

  protected:
    explicit HeldPort(bool listening);
    ~HeldPort();

  private:
    intptr_t socket = -1;
    int port = 0;
};

// A listener on 127.0.0.1 that takes connections into its backlog and never answers: a request to it
// waits for a response that never comes.
class SilentListener : public HeldPort {
  public:
    SilentListener() : HeldPort(true) {}
};

// A port that nobody listens on: every connection to it is refused for as long as it lives (a port
// that FreePort found free may meanwhile be taken by a listener of another process).
class RefusingPort : public HeldPort {
  public:
    RefusingPort() : HeldPort(false) {}
};

// True when this machine's loopback has the IPv6 address ::1 (a socket can be bound to it).
bool HasIpv6Loopback();

// A fresh directory under the build tree, removed with everything in it at destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }

  private:
    std::string path;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The peer data set folder (../shared/testdata); empty when it is absent.
std::string TestDataDir();

} // namespace NyxTest
