// Extension-module records and socket start-up.
#include <afxsock.h>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <mutex>

BOOL AFXAPI AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module)
{
    if (state.bInitialized)
        return TRUE;
    state.hModule = module;
    state.hResource = module;
    state.bInitialized = TRUE;
    return TRUE;
}

void AFXAPI AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL)
{
    state.bInitialized = FALSE;
}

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
