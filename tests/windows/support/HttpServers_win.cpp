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

// Wine's WinINet and WinHTTP match a certificate by its DNS names only, so HTTPS goes to localhost.
std::string NginxServer::Url(const std::string& path) const
{
    return (tls ? std::string("https://localhost:") : "http://" + urlHost + ":") +
           std::to_string(server.Port()) + path;
}

} // namespace NyxTest
