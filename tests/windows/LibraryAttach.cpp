// The test executables link the library's objects directly, and Windows calls the DllMain of a DLL
// only: each test process runs the library's start-up and end itself, as the DLL's loader would.
#include <windows.h>

#include <cstdlib>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

const bool attached = [] {
    DllMain(GetModuleHandleW(nullptr), DLL_PROCESS_ATTACH, nullptr);
    std::atexit([] { DllMain(GetModuleHandleW(nullptr), DLL_PROCESS_DETACH, nullptr); });
    return true;
}();

} // namespace
