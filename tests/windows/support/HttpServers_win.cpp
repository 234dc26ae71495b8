// HTTP and HTTPS peers under Wine. The certificates are made once per run by scripts/test-windows
// (tests/windows/make-test-certificates, in NYX_TEST_CERTIFICATES), because the prefix must trust
// the CA before any test process starts: the platform reads trust from its Root store, which
// tools/wincert fills, not from SSL_CERT_FILE.
#include "HttpServers.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace NyxTest {

CertificateSet::CertificateSet(const std::string& d)
{
    caFile = d + "/ca.pem";
    auto pair = [&](const std::string& name) {
        return CertificatePair{d + "/" + name + ".pem", d + "/" + name + ".key"};
    };
    trusted = pair("trusted");
    wrongName = pair("wrong-name");
    expired = pair("expired");
    untrusted = pair("untrusted");
    if (!std::filesystem::exists(caFile) || !std::filesystem::exists(untrusted.certificate))
        throw std::runtime_error("no test certificates in " + d);
}

const CertificateSet& TestCertificates()
{
    static const CertificateSet set([] {
        const char* d = std::getenv("NYX_TEST_CERTIFICATES");
        if (!d || !*d)
            throw std::runtime_error("NYX_TEST_CERTIFICATES is not set: run the Windows suites through "
                                     "scripts/test-windows");
        return std::string(d);
    }());
    return set;
}

// The prefix's Root store already trusts the test CA.
ScopedTestCa::ScopedTestCa() = default;
ScopedTestCa::~ScopedTestCa() = default;

namespace {

std::string UrlHost(const std::string& address)
{
    return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

} // namespace

NginxServer::NginxServer(const Options& options)
    : tls(options.tls), urlHost(UrlHost(options.address)), server(Start(dir, options))
{
}

TestServer NginxServer::Start(TempDir& dir, const Options& options)
{
    std::filesystem::create_directories(dir.File("www"));
    int port = FreePort();
    std::string listen = "listen " + UrlHost(options.address) + ":" + std::to_string(port);
    std::string tlsConfig;
    if (options.tls) {
        const CertificateSet& certs = TestCertificates();
        const CertificatePair& pair = options.certificate == Certificate::WrongName   ? certs.WrongName()
                                      : options.certificate == Certificate::Expired   ? certs.Expired()
                                      : options.certificate == Certificate::Untrusted ? certs.Untrusted()
                                                                                      : certs.Trusted();
        listen += " ssl";
        tlsConfig = "ssl_certificate " + pair.certificate + ";\nssl_certificate_key " + pair.key + ";\n";
    }
    // nginx runs on the build machine, as root there: its workers would otherwise run as nobody, who
    // may not read the build tree (as an ordinary user nginx ignores the line).
    std::string d = dir.Path();
    WriteFileBytes(
        dir.File("nginx.conf"),
        "user root;\nworker_processes 1;\nerror_log " + d + "/error.log warn;\n" +
            "events { worker_connections 256; }\nhttp {\n  access_log off;\n" + "  client_body_temp_path " +
            d + "/body;\n  proxy_temp_path " + d + "/proxy;\n" + "  fastcgi_temp_path " + d +
            "/fastcgi;\n  uwsgi_temp_path " + d + "/uwsgi;\n" + "  scgi_temp_path " + d + "/scgi;\n" +
            "  sendfile on;\n  keepalive_requests 100000;\n  default_type application/octet-stream;\n" +
            "  server {\n    " + listen + ";\n    root " + d + "/www;\n" + tlsConfig + options.extraConfig +
            "\n  }\n}\n");
    return TestServer::Command({"/usr/sbin/nginx", "-p", d, "-c", dir.File("nginx.conf"), "-g",
                                "daemon off; pid " + d + "/nginx.pid;"},
                               port, options.address);
}

// Wine's WinINet and WinHTTP match a certificate by its DNS names only, so HTTPS goes to localhost.
std::string NginxServer::Url(const std::string& path) const
{
    return (tls ? std::string("https://localhost:") : "http://" + urlHost + ":") +
           std::to_string(server.Port()) + path;
}

} // namespace NyxTest
