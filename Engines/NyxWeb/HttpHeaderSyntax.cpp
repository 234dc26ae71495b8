/*
 * Tests header names and values character by character and changes nothing.
 */
#include "HttpHeaderSyntax.h"

#include <algorithm>
#include <cwchar>

namespace NyxWeb::Http {

namespace {

bool IsTokenCharacter(wchar_t c)
{
    if ((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'))
        return true;
    // wcschr also finds the terminating zero of the set, so a NUL must be ruled out first.
    return c != 0 && std::wcschr(L"!#$%&'*+-.^_`|~", c) != nullptr;
}

} // namespace

bool IsHeaderName(NyxStringViewT<wchar_t> name)
{
    auto text = name.View();
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenCharacter);
}

bool IsHeaderValue(NyxStringViewT<wchar_t> value)
{
    // The explicit length 3 keeps the NUL in the set; a view made from the bare literal would end
    // before it.
    return value.View().find_first_of(std::wstring_view(L"\r\n\0", 3)) == std::wstring_view::npos;
}

} // namespace NyxWeb::Http
