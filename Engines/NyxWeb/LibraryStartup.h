#pragma once
#include "NyxWebAPI.h"

namespace NyxWeb {
// True once the library's start-up (extension module and sockets) has succeeded and until it ends.
// Entry points that need the platform refuse to work while it is false, so a failed load makes
// every call fail cleanly instead of crashing: requests fail with ERROR_DLL_INIT_FAILED (whose
// text says the start-up failed), WebSocket clients report that error, sessions are not begun.
NYXWEB_API bool IsLibraryInitialized();
// Makes IsLibraryInitialized() answer `initialized` (a failed or a successful start-up), so that a
// test can show how every entry point behaves after a failed start-up. Not exported.
void SetLibraryInitializedForTests(bool initialized);
} // namespace NyxWeb
