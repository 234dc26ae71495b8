#pragma once
// Small WinINet steps that the NU record, worker and body reader share.
#include <windows.h>
#include <wininet.h>

namespace NyxWeb::NU {

// A response header as a 32-bit number (HTTP_QUERY_FLAG_NUMBER); 0 when it is absent.
DWORD QueryNumber(HINTERNET request, DWORD infoLevel);

} // namespace NyxWeb::NU
