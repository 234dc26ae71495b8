/*
 * Makes throwaway certificates by running openssl in child processes, and points SSL_CERT_FILE at
 * the CA that signed them. CertificateSet creates the CA first, has it sign three requests, then
 * makes a self-signed certificate apart from it. TestCertificates keeps one set for the process,
 * and ScopedTestCa builds that set if nothing has yet.
 */
#include "HttpServers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace NyxTest {

namespace {

// Looks the program up on PATH, waits for it and throws unless it exits with 0. `argv` needs at
// least the program name.
void Run(const std::vector<std::string>& argv)
{
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // openssl chats on stderr even when it succeeds.
        freopen("/dev/null", "w", stderr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and the 127 makes the parent throw.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + argv[0] + " " + (argv.size() > 1 ? argv[1] : ""));
}

// "-nodes" leaves the key unencrypted, so openssl asks for no passphrase.
const char* kKeyOptions[] = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

std::vector<std::string> KeyOptions()
{
    return {std::begin(kKeyOptions), std::end(kKeyOptions)};
}

// A signing request for `names` (subjectAltName entries such as "IP:127.0.0.1,DNS:localhost").
void MakeRequest(const std::string& base, const std::string& names)
{
    std::vector<std::string> argv{"openssl", "req", "-new"};
    for (auto& option : KeyOptions())
        argv.push_back(option);
    for (const std::string& a :
         {std::string("-keyout"), base + ".key", std::string("-out"), base + ".csr", std::string("-subj"),
          std::string("/CN=nyx-test"), std::string("-addext"), "subjectAltName=" + names})
        argv.push_back(a);
    Run(argv);
}

} // namespace

CertificateSet::CertificateSet(const std::string& d)
{
    caFile = d + "/ca.pem";
    std::vector<std::string> ca{"openssl", "req", "-x509"};
    for (auto& option : KeyOptions())
        ca.push_back(option);
    for (const std::string& a :
         {std::string("-keyout"), d + "/ca.key", std::string("-out"), caFile, std::string("-days"),
          std::string("3"), std::string("-subj"), std::string("/CN=NyxTest throwaway CA"),
          std::string("-addext"), std::string("basicConstraints=critical,CA:TRUE"), std::string("-addext"),
          std::string("keyUsage=critical,keyCertSign,cRLSign")})
        ca.push_back(a);
    Run(ca);

    // `openssl ca` signs with explicit dates, which an expired certificate needs.
    WriteFileBytes(d + "/index.txt", "");
    // The next serial number, in hex. openssl advances it after each signing, so the three
    // certificates below get 1000, 1001 and 1002.
    WriteFileBytes(d + "/serial", "1000\n");
    // "copy_extensions" carries the subjectAltName from the request into the certificate; without
    // it the names would be lost. "unique_subject = no" lets all three share the subject
    // "/CN=nyx-test".
    WriteFileBytes(d + "/ca.cnf", "[ca]\ndefault_ca = test\n[test]\ndatabase = " + d +
                                      "/index.txt\nnew_certs_dir = " + d + "\nserial = " + d +
                                      "/serial\ndefault_md = sha256\npolicy = any\ncopy_extensions = copy\n"
                                      "unique_subject = no\n[any]\ncommonName = supplied\n");
    const std::string local = "IP:127.0.0.1,IP:::1,DNS:localhost";
    // Makes a new key and request under `name`, then signs it for the given period. The dates are
    // in UTC, written as YYYYMMDDHHMMSSZ.
    auto sign = [&](const std::string& name, const std::string& names, const std::string& start,
                    const std::string& end) {
        std::string base = d + "/" + name;
        MakeRequest(base, names);
        Run({"openssl", "ca", "-batch", "-notext", "-config", d + "/ca.cnf", "-cert", caFile, "-keyfile",
             d + "/ca.key", "-in", base + ".csr", "-out", base + ".pem", "-startdate", start, "-enddate",
             end});
        return CertificatePair{base + ".pem", base + ".key"};
    };
    trusted = sign("trusted", local, "20200101000000Z", "20991231000000Z");
    // Differs from the trusted one only in its name, as the expired one does only in its dates, so
    // a client has a single reason to refuse each.
    wrongName = sign("wrong-name", "DNS:elsewhere.invalid", "20200101000000Z", "20991231000000Z");
    expired = sign("expired", local, "20010101000000Z", "20011231000000Z");

    // With "-x509" and no CA given, the certificate is signed by its own key. Its names match and
    // it is in date, so only the missing CA counts against it.
    std::vector<std::string> self{"openssl", "req", "-x509"};
    for (auto& option : KeyOptions())
        self.push_back(option);
    for (const std::string& a :
         {std::string("-keyout"), d + "/untrusted.key", std::string("-out"), d + "/untrusted.pem",
          std::string("-days"), std::string("3"), std::string("-subj"), std::string("/CN=nyx-untrusted"),
          std::string("-addext"), "subjectAltName=" + local})
        self.push_back(a);
    Run(self);
    untrusted = {d + "/untrusted.pem", d + "/untrusted.key"};
}

const CertificateSet& TestCertificates()
{
    // The directory lives until the process ends; it is under the build tree like every TempDir.
    static TempDir* dir = new TempDir;
    // Initialised once even if several threads arrive together. If the constructor throws, the
    // next call tries again in the same directory.
    static const CertificateSet set(dir->Path());
    return set;
}

ScopedTestCa::ScopedTestCa()
{
    // The value is copied because setenv may invalidate the pointer from getenv. `hadValue` tells
    // a variable that was unset from one that was set but empty.
    if (const char* value = std::getenv("SSL_CERT_FILE")) {
        hadValue = true;
        previous = value;
    }
    // The certificates are made before setenv runs, so a failure there leaves the environment as
    // it was.
    setenv("SSL_CERT_FILE", TestCertificates().CaFile().c_str(), 1);
}

ScopedTestCa::~ScopedTestCa()
{
    if (hadValue)
        setenv("SSL_CERT_FILE", previous.c_str(), 1);
    else
        unsetenv("SSL_CERT_FILE");
}

std::string NginxServer::Url(const std::string& path) const
{
    return std::string(tls ? "https" : "http") + "://" + urlHost + ":" + std::to_string(server.Port()) + path;
}

} // namespace NyxTest
