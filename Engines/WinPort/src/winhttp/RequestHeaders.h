#pragma once
// WinHTTP's rules for adding header fields to a request (WinHttpAddRequestHeaders' modifiers). The
// text itself is checked and split by WinPort's request syntax, shared with WinINet.
#include "WebSocketTransport.h"

namespace WinPort::WinHttp {

// Adds each field to `list` as the WINHTTP_ADDREQ_FLAG_* modifiers say (names match without regard
// to case): plain or ADD appends; ADD_IF_NEW refuses a name already there; COALESCE_WITH_COMMA /
// _SEMICOLON append the value to the first header of the name; REPLACE changes the first header of
// the name (an empty value removes it), adding it only together with ADD.
DWORD AddHeaderFields(HeaderFields& list, const HeaderFields& fields, DWORD modifiers);

} // namespace WinPort::WinHttp
