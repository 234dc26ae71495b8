// Thread names as the debugger and /proc show them.
#include "HostPlatform.h"

#include <pthread.h>

#include <cstring>

namespace NyxHostPlatform {

void SetCurrentThreadName(const char* name)
{
    if (!name || !*name)
        return;
    char shortName[16] = {}; // the kernel keeps 15 characters and the terminator
    std::strncpy(shortName, name, sizeof shortName - 1);
    pthread_setname_np(pthread_self(), shortName);
}

} // namespace NyxHostPlatform
