// Extension-module records and socket start-up on Windows, where Winsock is the platform's own.
#include <winsock2.h>

#include <afxsock.h>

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

BOOL AFXAPI AfxSocketInit(WSADATA* data)
{
    // Winsock counts its start-ups, so every module that asks gets one of its own; it is never
    // undone here, as sockets may still be in use by other modules at unload.
    WSADATA local;
    return WSAStartup(MAKEWORD(2, 2), data ? data : &local) == 0 ? TRUE : FALSE;
}
