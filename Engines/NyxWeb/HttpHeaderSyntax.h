#pragma once
// What may go into a request header line. Names and values come from callers and sometimes from
// outside input; a CR or LF in either would let it start a header or a request of its own.
#include <NyxString.h>

namespace NyxWeb::Http {

// An HTTP token: one or more of the visible ASCII characters allowed in a field name.
bool IsHeaderName(NyxStringViewT<wchar_t> name);
// Any text without CR, LF or NUL.
bool IsHeaderValue(NyxStringViewT<wchar_t> value);

} // namespace NyxWeb::Http
