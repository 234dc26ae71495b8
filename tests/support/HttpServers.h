#pragma once
// HTTP and HTTPS peers for integration tests, started on free loopback ports and stopped (by PID)
// when the fixture object goes:
//
//   NyxTest::PythonHttpServer server;               // tests/servers/http_behaviour_server.py
//   server.Url("/status/404")                       // "http://127.0.0.1:<port>/status/404"
//
//   NyxTest::NginxServer::Options options;
//   options.tls = true;                             // HTTPS with a certificate of the test CA
//   NyxTest::NginxServer nginx(options);
//   NyxTest::WriteFileBytes(nginx.Root() + "/a.txt", "hello");
//   NyxTest::ScopedTestCa trust;                    // clients trust the test CA (SSL_CERT_FILE)
//   nginx.Url("/a.txt")                             // "https://127.0.0.1:<port>/a.txt"
//
// Certificates come from a throwaway certificate authority that TestCertificates() makes once per
// test process with the openssl command: a trusted certificate for 127.0.0.1 and localhost, one
// for another name, an expired one, and a self-signed one no CA vouches for.
#include <string>

#include "TestServer.h"

namespace NyxTest {

struct CertificatePair {
    std::string certificate; // PEM file
    std::string key;         // PEM file
};

class CertificateSet {
  public:
    explicit CertificateSet(const std::string& directory);
    const std::string& CaFile() const { return caFile; }
    // Signed by the CA for 127.0.0.1, ::1 and localhost, valid now.
    const CertificatePair& Trusted() const { return trusted; }
    // Signed by the CA, valid now, but for the name "elsewhere.invalid" only.
    const CertificatePair& WrongName() const { return wrongName; }
    // Signed by the CA for 127.0.0.1 and localhost, valid only in 2001.
    const CertificatePair& Expired() const { return expired; }
    // Self-signed for 127.0.0.1 and localhost: no CA vouches for it.
    const CertificatePair& Untrusted() const { return untrusted; }

  private:
    std::string caFile;
    CertificatePair trusted, wrongName, expired, untrusted;
};

// The certificates of this test process, made on first use in a directory that lasts as long as
// the process.
const CertificateSet& TestCertificates();

// Sets SSL_CERT_FILE to the test CA (OpenSSL's and WinPort's extra trusted file) while it lives,
// and restores the previous value. Create it while no other thread makes requests.
class ScopedTestCa {
  public:
    ScopedTestCa();
    ~ScopedTestCa();
    ScopedTestCa(const ScopedTestCa&) = delete;
    ScopedTestCa& operator=(const ScopedTestCa&) = delete;

  private:
    bool hadValue = false;
    std::string previous;
};

// nginx serving the files of Root() (and whatever `extraConfig` adds to its server block).
class NginxServer {
  public:
    enum class Certificate { Trusted, WrongName, Expired, Untrusted };
    struct Options {
        bool tls = false;
        Certificate certificate = Certificate::Trusted;
        // Directives added inside the server block, e.g. "location /old { return 302 /new; }".
        std::string extraConfig;
        // The loopback address listened on: "127.0.0.1" or "::1".
        std::string address = "127.0.0.1";
    };

    NginxServer() : NginxServer(Options()) {}
    explicit NginxServer(const Options& options);

    int Port() const { return server.Port(); }
    // "http://127.0.0.1:<port>" (or "http://[::1]:<port>") or "https://...", followed by `path`.
    std::string Url(const std::string& path = "/") const;
    // The directory served as "/".
    std::string Root() const { return dir.File("www"); }
    // nginx's own error log, for a failing test to print.
    std::string ErrorLog() const { return ReadFileBytes(dir.File("error.log")); }

  private:
    static TestServer Start(TempDir& dir, const Options& options);
    TempDir dir;
    bool tls;
    std::string urlHost; // the address as a URL writes it
    TestServer server;
};

// tests/servers/http_behaviour_server.py (its header comment lists the paths it serves).
class PythonHttpServer {
  public:
    PythonHttpServer() : server("http_behaviour_server.py") {}
    int Port() const { return server.Port(); }
    std::string Url(const std::string& path = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
    }

  private:
    TestServer server;
};

} // namespace NyxTest
