#pragma once
// The CA certificates WinPortSetTrustedCertificates put in place of the system store, for the
// engines that verify TLS peers.
#include <string>

namespace WinPort::Tls {

struct TrustedCertificates {
    std::string file;   // a PEM file, or empty
    std::string folder; // a hashed folder, or empty

    bool IsSystemStore() const { return file.empty() && folder.empty(); }
};

// A copy of the current choice, safe from any thread.
TrustedCertificates CurrentTrust();

} // namespace WinPort::Tls
