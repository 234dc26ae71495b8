#include "NUDownloadWorker.h"

#include "NUBaseInterface.h"
#include "NUBodyReader.h"
#include "NUGet.h"
#include "NUInternet.h"
#include "NURecord.h"
#include "NUReferenceTime.h"
#include "NUStatusCallback.h"
#include "TransferConnection.h"
#include "TransferStatus.h"

#include <afxwin.h>
#include <wininet.h>

#include <NyxComponent.h>

namespace NyxWeb::NU {

namespace {

namespace Status = TransferStatus;
constexpr DWORD SecondsOfGrace = 5;

// Gives each wanted URL part a buffer as long as the whole URL (every part is shorter).
void PrepareURLParts(CNUGet& record)
{
    FreeURLParts(record);
    const DWORD length = static_cast<DWORD>(record.m_strURL.GetLength());
    URL_COMPONENTSW& parts = record.m_urlParts;
    parts.lpszHostName = new wchar_t[length];
    parts.dwHostNameLength = length;
    parts.lpszUserName = new wchar_t[length];
    parts.dwUserNameLength = length;
    parts.lpszPassword = new wchar_t[length];
    parts.dwPasswordLength = length;
    parts.lpszUrlPath = new wchar_t[length];
    parts.dwUrlPathLength = length;
}

// An empty user name or password is passed as none.
const wchar_t* PartOrNull(const wchar_t* part)
{
    return part != nullptr && part[0] != 0 ? part : nullptr;
}

bool Connect(CNUGet& record)
{
    if (!OpenInternet(record.m_hInternet, &StatusCallback)) {
        record.m_nStatus = Status::CouldNotOpen;
        return false;
    }
    PrepareURLParts(record);
    URL_COMPONENTSW& parts = record.m_urlParts;
    if (!InternetCrackUrlW(record.m_strURL, 0, 0, &parts))
        return false;
    const ConnectionTarget target{parts.lpszHostName,
                                  parts.nPort,
                                  static_cast<int>(parts.nPort),
                                  parts.lpszUserName,
                                  parts.lpszPassword,
                                  PartOrNull(parts.lpszUserName),
                                  PartOrNull(parts.lpszPassword),
                                  INTERNET_SERVICE_HTTP,
                                  reinterpret_cast<DWORD_PTR>(&record)};
    if (!ConnectOrReuse(record.m_hInternet, record.m_hConnection, record.m_strConnectionKey, target)) {
        record.m_nStatus = Status::CouldNotOpen;
        return false;
    }
    return true;
}

// The referrer is the URL itself, without credentials or fragment: a Referer never carries them.
NyxStringT<wchar_t> ReferrerOf(const NyxStringT<wchar_t>& url)
{
    NyxStringT<wchar_t> referrer = url;
    const int fragment = referrer.Find(L'#');
    if (fragment >= 0)
        referrer = referrer.Left(fragment);
    const int schemeEnd = referrer.Find(L"://");
    if (schemeEnd < 0)
        return referrer;
    const int authorityStart = schemeEnd + 3;
    int authorityEnd = referrer.GetLength();
    for (wchar_t separator : {L'/', L'?'}) {
        const int at = referrer.Find(separator, authorityStart);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    const NyxStringT<wchar_t> authority = referrer.Mid(authorityStart, authorityEnd - authorityStart);
    const int userInfoEnd = authority.ReverseFind(L'@');
    if (userInfoEnd < 0)
        return referrer;
    return referrer.Left(authorityStart) + authority.Mid(userInfoEnd + 1) + referrer.Mid(authorityEnd);
}

bool Send(CNUGet& record)
{
    if (!record.m_bConditional)
        return HttpSendRequestW(record.m_hRequest, nullptr, 0, nullptr, 0) != FALSE;
    const NyxStringT<wchar_t> header = IfModifiedSinceHeader(record.m_nReferenceTime);
    return HttpSendRequestW(record.m_hRequest, header, static_cast<DWORD>(header.GetLength()), nullptr, 0) !=
           FALSE;
}

// True when the user supplied what the server asked for and the request should be made again.
bool AuthenticationRetry(HINTERNET request, DWORD httpCode)
{
    DWORD error = 0;
    if (httpCode == HTTP_STATUS_DENIED)
        error = HTTP_STATUS_DENIED;
    else if (httpCode == HTTP_STATUS_PROXY_AUTH_REQ)
        error = ERROR_INTERNET_INCORRECT_PASSWORD;
    else
        return false;
    const DWORD flags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                        FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;
    return InternetErrorDlg(GetDesktopWindow(), request, error, flags, nullptr) == ERROR_INTERNET_FORCE_RETRY;
}

// Opens and sends the request, repeating after an authentication retry. Returns the HTTP code, or 0
// with the record's status set when no answer came.
DWORD Exchange(CNUGet& record)
{
    const wchar_t* acceptTypes[] = {L"*/*", nullptr};
    const NyxStringT<wchar_t> referrer = ReferrerOf(record.m_strURL);
    for (;;) {
        if (!Connect(record))
            return 0;
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION;
        if (record.m_urlParts.nScheme == INTERNET_SCHEME_HTTPS)
            flags |= INTERNET_FLAG_SECURE;
        record.m_hRequest =
            HttpOpenRequestW(record.m_hConnection, nullptr, record.m_urlParts.lpszUrlPath, nullptr, referrer,
                             acceptTypes, flags, reinterpret_cast<DWORD_PTR>(&record));
        if (record.m_hRequest == nullptr) {
            record.m_nStatus = Status::CouldNotOpen;
            return 0;
        }
        // A cancel that came before the request existed had nothing to close.
        if (record.m_bCancel.load() != 0) {
            record.m_hRequest.Close();
            return 0;
        }
        if (!Send(record)) {
            record.m_nStatus = Status::CouldNotOpen;
            record.m_hRequest.Close();
            return 0;
        }
        const DWORD httpCode = QueryNumber(record.m_hRequest, HTTP_QUERY_STATUS_CODE);
        if (!AuthenticationRetry(record.m_hRequest, httpCode))
            return httpCode;
        record.m_hRequest.Close();
    }
}

// A 200 whose Last-Modified is no later than the local file (with a few seconds of grace for file
// systems that round times) counts as unchanged.
bool IsUnchanged(const CNUGet& record)
{
    SYSTEMTIME lastModified{};
    DWORD size = sizeof(lastModified);
    if (!HttpQueryInfoW(record.m_hRequest, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME,
                        &lastModified, &size, nullptr))
        return false;
    const auto seconds = LastModifiedSeconds(lastModified);
    return seconds.has_value() && *seconds <= record.m_nReferenceTime + SecondsOfGrace;
}

void TakeBody(CNUGet& record, DWORD httpCode)
{
    if (record.m_bConditional && httpCode == HTTP_STATUS_NOT_MODIFIED) {
        record.m_nStatus = HTTP_STATUS_NOT_MODIFIED;
        return;
    }
    if (record.m_bConditional && record.m_pszQuestion != nullptr) {
        const int answer =
            NyxComponent::MessageMgr::ShowConfirmation(MB_YESNO | MB_ICONQUESTION, record.m_pszQuestion);
        if (answer == IDYES)
            ReadBody(record, Progress::With, httpCode);
        else
            record.m_nStatus = Status::NothingMoved;
        return;
    }
    ReadBody(record, Progress::Without, httpCode);
}

LONG Download(CNUGet& record)
{
    record.m_nStatus = Status::NothingMoved;
    DWORD httpCode = Exchange(record);
    if (record.m_hRequest != nullptr) {
        if (record.m_bConditional && httpCode == HTTP_STATUS_OK && IsUnchanged(record))
            httpCode = HTTP_STATUS_NOT_MODIFIED;
        TakeBody(record, httpCode);
        record.m_hRequest.Close();
    }
    FreeURLParts(record);
    if (!record.m_bKeepConnection) {
        record.m_hConnection.Close();
        record.m_hInternet.Close();
    }
    if (record.m_bCancel.load() != 0)
        record.m_nStatus = Status::Cancelled;
    // The body was read to its end: the status is the server's.
    if (record.m_nStatus == Status::DataMoved)
        record.m_nStatus = static_cast<LONG>(httpCode);
    return record.m_nStatus;
}

} // namespace

UINT WorkerProcedure(LPVOID argument)
{
    auto* record = static_cast<CNUGet*>(argument);
    const LONG status = Download(*record);
    // Every status is reported, 110 and 301 included, so that a modal loop waiting for Done ends.
    if (record->m_pInterface != nullptr)
        record->m_pInterface->Done(record->m_pOwner, status);
    record->m_pWorkerThread = nullptr;
    ReleaseRecord(record);
    return static_cast<UINT>(status);
}

} // namespace NyxWeb::NU
