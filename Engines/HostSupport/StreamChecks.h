#pragma once
// Argument checks shared by the host's writable streams.
#include <objidl.h>

namespace NyxUtils {

// What every Write of ours checks first: S_OK to go on, else the failure to return.
inline HRESULT CheckWrite(const void* buffer, ULONG size, ULONG* written, bool writable)
{
    if (written)
        *written = 0;
    if (!writable)
        return STG_E_ACCESSDENIED;
    if (!buffer && size)
        return STG_E_INVALIDPOINTER;
    return S_OK;
}

} // namespace NyxUtils
