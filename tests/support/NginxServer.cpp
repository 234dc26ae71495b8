// nginx as a test peer, the same on both builds: its configuration in a TempDir, started through
// TestServer::Command (directly on Linux, through the launcher under Wine). Url is each build's own.
#include "HttpServers.h"

#include <filesystem>

namespace NyxTest {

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
    // Workers of a root master would run as nobody, who may not read the build tree (as an
    // ordinary user nginx ignores the line).
    std::string user = "user root;\n";
    std::string d = dir.Path();
    WriteFileBytes(
        dir.File("nginx.conf"),
        user + "worker_processes 1;\nerror_log " + d +
            "/error.log warn;\n"
            "events { worker_connections 256; }\n"
            "http {\n"
            "  access_log off;\n"
            "  client_body_temp_path " +
            d + "/body;\n  proxy_temp_path " + d +
            "/proxy;\n"
            "  fastcgi_temp_path " +
            d + "/fastcgi;\n  uwsgi_temp_path " + d +
            "/uwsgi;\n"
            "  scgi_temp_path " +
            d +
            "/scgi;\n"
            "  sendfile on;\n  keepalive_requests 100000;\n  default_type application/octet-stream;\n"
            "  server {\n    " +
            listen + ";\n    root " + d + "/www;\n" + tlsConfig + options.extraConfig + "\n  }\n}\n");
    std::string program = std::filesystem::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    return TestServer::Command(
        {program, "-p", d, "-c", dir.File("nginx.conf"), "-g", "daemon off; pid " + d + "/nginx.pid;"}, port,
        options.address);
}

} // namespace NyxTest
