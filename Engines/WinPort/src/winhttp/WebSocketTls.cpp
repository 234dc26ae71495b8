/*
 * Sets up the shared TLS context and binds each connection to the host it must prove to be.
 * PrepareTls has to run before the handshake, since both SNI and the expected name or address are
 * used during it.
 */
#include "WebSocketTls.h"

#include "tls/TrustStore.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/verify_mode.hpp>

#include <openssl/x509v3.h>

namespace WinPort::WinHttp {
namespace {

namespace net = boost::asio;

bool IsAddress(const std::string& host)
{
    boost::system::error_code error;
    net::ip::make_address(host, error);
    return !error;
}

} // namespace

std::unique_ptr<net::ssl::context> MakeTlsContext()
{
    auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_client);
    boost::system::error_code ignored; // without a CA store every peer simply fails verification
    if (Tls::TrustedCertificates trust = Tls::CurrentTrust(); trust.IsSystemStore()) {
        context->set_default_verify_paths(ignored);
    } else {
        // The host's own CA certificates in place of the system store.
        if (!trust.file.empty())
            context->load_verify_file(trust.file, ignored);
        if (!trust.folder.empty())
            context->add_verify_path(trust.folder, ignored);
    }
    context->set_verify_mode(net::ssl::verify_peer);
    return context;
}

bool PrepareTls(SSL* connection, const std::string& host)
{
    if (IsAddress(host)) {
        // OpenSSL parses a bare address only, so a suffix such as %eth0 is cut off; without a '%',
        // find gives npos and the whole string stays.
        const std::string address = host.substr(0, host.find('%'));
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection), address.c_str()) == 1;
    }
    // SNI only tells the server which certificate to present; SSL_set1_host is what makes
    // verification compare the name. SNI does not allow literal addresses, so the branch above
    // sends none.
    return SSL_set_tlsext_host_name(connection, host.c_str()) == 1 && SSL_set1_host(connection, host.c_str()) == 1;
}

} // namespace WinPort::WinHttp
