#pragma once
// The WebSocket test server (tests/servers/ws_server.py) for the WinHTTP and WebSocket client suites,
// and the throwaway CA this test process trusts: SSL_CERT_FILE points at the CA of one folder (set
// before any test runs, while the process has no other threads), and wss servers started with that
// folder present certificates it signed. A server given another folder is signed by a CA nobody
// trusts.
#include "TestServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace NyxTest {

class TrustedCa : public ::testing::Environment {
  public:
    void SetUp() override { setenv("SSL_CERT_FILE", (folder.Path() + "/ca.pem").c_str(), 1); }
    static const std::string& Folder() { return instance->folder.Path(); }

    static TrustedCa* instance;

  private:
    TempDir folder;
};

inline TrustedCa* TrustedCa::instance =
    static_cast<TrustedCa*>(::testing::AddGlobalTestEnvironment(new TrustedCa));

struct WsServerOptions {
    bool tls = false;
    std::string caFolder = {}; // empty: the trusted one
    int port = 0;              // 0: one the OS chooses
    bool log = false;          // the OPEN / CLOSED lines
};

inline TestServer StartWsServer(const WsServerOptions& options = {})
{
    std::vector<std::string> args;
    if (options.tls)
        args.insert(args.end(), {"--tls", options.caFolder.empty() ? TrustedCa::Folder() : options.caFolder});
    if (options.port)
        args.insert(args.end(), {"--port", std::to_string(options.port)});
    if (options.log)
        args.push_back("--log");
    return TestServer("ws_server.py", args);
}

// The next logged line that starts with `prefix` (others are skipped); "" when none comes in time.
inline std::string NextLine(TestServer& server, const std::string& prefix,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        std::string line = server.ReadLine(left);
        if (line.empty() || line.rfind(prefix, 0) == 0)
            return line;
    }
}

// A listener that takes connections into its backlog and never answers: an upgrade to it waits for a
// response that never comes.
class SilentListener {
  public:
    SilentListener()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        listen(fd, 4);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    ~SilentListener() { close(fd); }
    int port = 0;

  private:
    int fd = -1;
};

} // namespace NyxTest
