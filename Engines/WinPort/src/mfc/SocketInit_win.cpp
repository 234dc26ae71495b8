// Socket start-up on Windows, where Winsock is the platform's own.
#include <winsock2.h>

#include <afxsock.h>

BOOL AFXAPI AfxSocketInit(WSADATA* data)
{
    // Winsock counts its start-ups, so every module that asks gets one of its own; it is never
    // undone here, as sockets may still be in use by other modules at unload.
    WSADATA local;
    return WSAStartup(MAKEWORD(2, 2), data ? data : &local) == 0 ? TRUE : FALSE;
}
