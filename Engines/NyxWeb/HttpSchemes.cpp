/*
 * Tests URL schemes by name and combines the two tests into the redirect rule.
 */
#include "HttpSchemes.h"

namespace NyxWeb::Http {

bool IsHttpScheme(const NyxStringT<wchar_t>& protocol)
{
    return protocol.CompareNoCase(L"http") == 0 || IsSecureScheme(protocol);
}

bool IsSecureScheme(const NyxStringT<wchar_t>& protocol)
{
    return protocol.CompareNoCase(L"https") == 0;
}

bool IsRedirectAllowed(const SystemIO::URL& from, const SystemIO::URL& to)
{
    // From http, both schemes pass; from https, only https does.
    return IsHttpScheme(to.GetProtocol()) &&
           (IsSecureScheme(to.GetProtocol()) || !IsSecureScheme(from.GetProtocol()));
}

} // namespace NyxWeb::Http
