#pragma once
// The schemes the HTTP client speaks, and which redirect steps between them it takes. Anything but
// http and https would otherwise go out as plain HTTP to whatever port the URL names.
#include <NyxString.h>
#include <NyxUrl.h>

namespace NyxWeb::Http {

// "http" or "https", in any letter case.
bool IsHttpScheme(const NyxStringT<wchar_t>& protocol);
// "https", in any letter case.
bool IsSecureScheme(const NyxStringT<wchar_t>& protocol);
// A step to another HTTP URL that does not leave TLS for plain HTTP (the platform fails such a
// redirect as a downgrade when it follows one itself).
bool IsRedirectAllowed(const SystemIO::URL& from, const SystemIO::URL& to);

} // namespace NyxWeb::Http
