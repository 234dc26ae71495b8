// CInternetException: a WinINet error thrown as MFC throws it, with WinINet's text for it.
#include <afxinet.h>

#include <cwchar>

// Carries an error code and looks up its text on request, in wininet.dll for codes in the WinINet
// range and in the system's messages for others.
CInternetException::CInternetException(DWORD error) : m_dwError(error) {}

std::wstring CInternetException::Describe() const
{
    wchar_t text[512] = {};
    const bool isInternet = m_dwError >= INTERNET_ERROR_BASE && m_dwError <= INTERNET_ERROR_LAST;
    const DWORD flags = FORMAT_MESSAGE_IGNORE_INSERTS |
                        (isInternet ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    HMODULE module = isInternet ? GetModuleHandleW(L"wininet.dll") : nullptr;
    DWORD length = FormatMessageW(flags, module, m_dwError, 0, text, 512, nullptr);
    // Trims the line break that ends system messages. A failed lookup has length 0 and gives an
    // empty string.
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r'))
        --length;
    return std::wstring(text, length);
}

void AFXAPI AfxThrowInternetException(DWORD_PTR context, DWORD error)
{
    // Zero means the calling thread's last error.
    auto* exception = new CInternetException(error != 0 ? error : GetLastError());
    exception->m_dwContext = context;
    THROW(exception);
}
