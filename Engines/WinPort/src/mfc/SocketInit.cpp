// Socket start-up on POSIX: the TLS and transfer engines the sockets and sessions run on.
#include <afxsock.h>

#include <curl/curl.h>
#include <openssl/ssl.h>

BOOL AFXAPI AfxSocketInit(WSADATA*)
{
    // Global start of the engines, once per process however many modules ask; never undone, as
    // engines may still be in use by other modules at unload.
    static const bool started = [] {
        if (OPENSSL_init_ssl(0, nullptr) != 1)
            return false;
        return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    }();
    return started ? TRUE : FALSE;
}
