/*
 * Hands out fixed pseudo handles for module names and maps them back to message tables.
 * GetModuleHandleW reduces the name with Normalised and compares it with the two known names;
 * MessageModuleOf later recognises the same constants, so the handles need no table, reference
 * count or release.
 */
#include "Modules.h"

#include "ErrnoMapping.h"

#include <cwctype>
#include <string>

using namespace WinPort;

namespace {

// Distinct, never-dereferenced values in the range where modules are mapped on Windows.
HMODULE const programModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x00400000));
// Must differ from the other two handles, since MessageModuleOf tells modules apart by value
// alone.
HMODULE const winInetModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7E100000));
HMODULE const winHttpModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7E200000));

// The base name in lower case, without a ".dll" ending.
std::wstring Normalised(LPCWSTR name)
{
    std::wstring lower(name);
    for (auto& c : lower)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    // "WinInet.DLL" has 11 characters and is cut to the 7 of "wininet". A name that is just ".dll"
    // is left whole.
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, L".dll") == 0)
        lower.resize(lower.size() - 4);
    return lower;
}

} // namespace

std::optional<MessageModule> WinPort::MessageModuleOf(HMODULE module)
{
    if (module == winInetModule)
        return MessageModule::WinInet;
    if (module == winHttpModule)
        return MessageModule::WinHttp;
    return std::nullopt;
}

extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName)
{
    if (!moduleName)
        return programModule;
    const std::wstring name = Normalised(moduleName);
    if (name == L"wininet")
        return winInetModule;
    if (name == L"winhttp")
        return winHttpModule;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
