#pragma once
// The WinINet status callback of NU downloads: it turns the steps of a download's exchange into the
// record's status text, keeps the last redirect URL, and posts the text to the record's notification
// window. The context is the record's address; contexts that are not live records are ignored.
#include <windows.h>
#include <wininet.h>

namespace NyxWeb::NU {

void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                             DWORD infoLength);

} // namespace NyxWeb::NU
