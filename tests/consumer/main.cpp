// A host program built against an installed NyxWeb.
#include <NyxWeb.h>
#include <NyxString.h>
#include <windows.h>

#include <cstdio>

int main()
{
    NyxStringT<wchar_t> text(L"consumer");
    NyxStringT<char> narrow(text);
    SetLastError(ERROR_CANCELLED);
    bool ok = NyxWeb::IsLibraryInitialized() && narrow == "consumer" && GetLastError() == ERROR_CANCELLED;
    std::puts(ok ? "consumer ok" : "consumer FAILED");
    return ok ? 0 : 1;
}
