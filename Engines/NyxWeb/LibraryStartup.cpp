// Start-up and end of the library as an MFC extension module: the module record is initialised when
// the library is attached to a process and Winsock is started through MFC; detaching terminates the
// module record. On POSIX the shared object's constructor and destructor stand in for DllMain.
#include "LibraryStartup.h"

#include <afxwin.h>
// after afxwin.h, as MFC wants it
#include <afxsock.h>

#include <atomic>

namespace {

AFX_EXTENSION_MODULE nyxWebModule = {};
std::atomic<bool> initialized{false};

bool Attach(HINSTANCE instance)
{
    if (!AfxInitExtensionModule(nyxWebModule, instance))
        return false;
    if (!AfxSocketInit(nullptr)) {
        AfxTermExtensionModule(nyxWebModule, FALSE);
        return false;
    }
    initialized = true;
    return true;
}

void Detach()
{
    if (initialized.exchange(false))
        AfxTermExtensionModule(nyxWebModule, FALSE);
}

} // namespace

bool NyxWeb::IsLibraryInitialized()
{
    return initialized;
}

void NyxWeb::SetLibraryInitializedForTests(bool value)
{
    initialized = value;
}

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        return Attach(instance) ? TRUE : FALSE;
    if (reason == DLL_PROCESS_DETACH)
        Detach();
    return TRUE;
}
#else
#include <dlfcn.h>

namespace {

HINSTANCE OwnInstance()
{
    Dl_info info{};
    static const int anchor = 0;
    if (dladdr(&anchor, &info) == 0)
        return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

// A failed start-up cannot fail the load on POSIX; IsLibraryInitialized() stays false instead.
__attribute__((constructor)) void NyxWebAttach()
{
    Attach(OwnInstance());
}
__attribute__((destructor)) void NyxWebDetach()
{
    Detach();
}

} // namespace
#endif
