// Thread names as debuggers show them (the thread's description, where the system has one).
#include "HostPlatform.h"

#include <windows.h>

namespace NyxHostPlatform {

namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Looked up at run time: older systems lack the function, and so do older import libraries.
SetDescription FindSetDescription()
{
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
    return reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(found));
}

} // namespace

void SetCurrentThreadName(const char* name)
{
    static const SetDescription setDescription = FindSetDescription();
    if (!name || !*name || !setDescription)
        return;
    setDescription(GetCurrentThread(), NyxPlatform::Utf8ToWide(name).c_str());
}

} // namespace NyxHostPlatform
