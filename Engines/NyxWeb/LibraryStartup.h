#pragma once
#include "NyxWebAPI.h"

namespace NyxWeb {
// True once the library's start-up (extension module and sockets) has succeeded and until it ends.
// Entry points that need the platform refuse to work while it is false, so a failed load makes
// every call fail cleanly instead of crashing.
NYXWEB_API bool IsLibraryInitialized();
} // namespace NyxWeb
