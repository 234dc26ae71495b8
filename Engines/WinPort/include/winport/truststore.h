#pragma once
// ---- WinPort extension (not part of the platform's interface) -------------------------------------
// The certificate store that verifies every TLS peer of the process: HTTPS through WinINet and
// secure WebSockets through WinHTTP. By default it is the system's store (with SSL_CERT_FILE as
// OpenSSL reads it). A host may put its own CA certificates in place of it: a PEM file of one or more
// certificates, and/or a folder of certificates named by their subject hashes (as `openssl rehash`
// makes it). Verification itself is never turned off here. Takes effect for requests and WebSocket
// connections begun afterwards.
#include "wintypes.h"

// Exported from libWinPort.so, which is built with hidden visibility.
#if !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Both null: the system store again. Fails with ERROR_FILE_NOT_FOUND when `caFile` is not a readable
// file and ERROR_PATH_NOT_FOUND when `caFolder` is not a folder; the store is then left as it was.
BOOL WINAPI WinPortSetTrustedCertificates(LPCSTR caFile, LPCSTR caFolder);

#ifdef __cplusplus
}
#endif

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif
