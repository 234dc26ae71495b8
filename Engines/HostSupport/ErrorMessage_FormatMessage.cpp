// SystemIO::Error::GetMessageW through the platform's message tables (FormatMessageW).
#include "NyxPath.h"

#include <windows.h>

#include <vector>

namespace SystemIO::Error {

namespace {

// One FormatMessageW call into a buffer that grows once when the text does not fit; false when the
// table has no text for the code in that language.
bool FormatFrom(HMODULE module, uint32_t code, uint16_t language, std::wstring& text)
{
    DWORD flags =
        FORMAT_MESSAGE_IGNORE_INSERTS | (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    for (DWORD size : {DWORD(1024), DWORD(65536)}) {
        std::vector<wchar_t> buffer(size);
        DWORD n = FormatMessageW(flags, module, code, language, buffer.data(), size, nullptr);
        if (n > 0) {
            text.assign(buffer.data(), n);
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
    }
    return false;
}

} // namespace

NyxStringT<wchar_t> GetMessageW(uint32_t code, const wchar_t* module, uint16_t language)
{
    HMODULE handle = nullptr;
    if (module && *module) {
        handle = GetModuleHandleW(module);
        if (!handle)
            return {};
    }
    std::wstring text;
    // A language the table does not have still gives a text, in the table's default language.
    if (!FormatFrom(handle, code, language, text) && (language == 0 || !FormatFrom(handle, code, 0, text)))
        return {};
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    return NyxStringT<wchar_t>(std::move(text));
}

} // namespace SystemIO::Error
