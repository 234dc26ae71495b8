// InternetErrorDlg without a user interface: the host's handler answers in the dialog's place.
#include <atomic>

#include "HttpRequestHandle.h"

using namespace WinPort::Internet;

namespace {
std::atomic<WINPORT_INTERNET_ERROR_DLG_HANDLER> errorDialogHandler{nullptr};
} // namespace

extern "C" WINPORT_INTERNET_ERROR_DLG_HANDLER WINAPI
WinPortSetInternetErrorDlgHandler(WINPORT_INTERNET_ERROR_DLG_HANDLER handler)
{
    return errorDialogHandler.exchange(handler);
}

extern "C" DWORD WINAPI InternetErrorDlg(HWND hWnd, HINTERNET hRequest, DWORD dwError, DWORD dwFlags,
                                         LPVOID* lppvData)
{
    auto request = LookupHandleAs<HttpRequestHandle>(hRequest);
    if (!request)
        return ERROR_INVALID_HANDLE;
    // Filtering looks at the response itself: an authentication challenge is what the dialog asks
    // credentials for, whatever error the caller passed along with it.
    if (dwFlags & FLAGS_ERROR_UI_FILTER_FOR_ERRORS) {
        unsigned status = request->StatusCode();
        if (status == HTTP_STATUS_DENIED || status == HTTP_STATUS_PROXY_AUTH_REQ)
            dwError = ERROR_INTERNET_INCORRECT_PASSWORD;
    }
    if (dwError == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    WINPORT_INTERNET_ERROR_DLG_HANDLER handler = errorDialogHandler.load();
    return handler ? handler(hWnd, hRequest, dwError, dwFlags, lppvData) : ERROR_CANCELLED;
}
