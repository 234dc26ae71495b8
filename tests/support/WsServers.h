#pragma once
// The WebSocket test server (tests/servers/ws_server.py) for the WinHTTP and WebSocket client suites.
// wss servers present the test CA's certificates (HttpServers.h), and this test process trusts that
// CA from before any test runs (ScopedTestCa, set up while the process has no other threads).
#include "HttpServers.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace NyxTest {

class TrustedCa : public ::testing::Environment {
  public:
    void SetUp() override { trust = std::make_unique<ScopedTestCa>(); }
    void TearDown() override { trust.reset(); }

  private:
    std::unique_ptr<ScopedTestCa> trust;
};

inline ::testing::Environment* const trustedCa = ::testing::AddGlobalTestEnvironment(new TrustedCa);

struct WsServerOptions {
    bool tls = false;
    bool untrusted = false; // wss with a self-signed certificate no CA vouches for
    int port = 0;           // 0: one the OS chooses
    bool log = false;       // the OPEN / CLOSED lines
};

inline TestServer StartWsServer(const WsServerOptions& options = {})
{
    std::vector<std::string> args;
    if (options.tls) {
        const CertificatePair& pair =
            options.untrusted ? TestCertificates().Untrusted() : TestCertificates().Trusted();
        args.insert(args.end(), {"--tls", pair.certificate, pair.key});
    }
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

} // namespace NyxTest
