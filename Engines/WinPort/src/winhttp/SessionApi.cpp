// WinHttpOpen, WinHttpConnect, WinHttpOpenRequest, WinHttpSetOption and WinHttpCloseHandle.
#include "ApiResult.h"
#include "HttpObjects.h"

#include "win32/Utf8.h"
#include "wininet/RequestSyntax.h"
#include "wininet/ServerName.h"

#include <algorithm>
#include <cwchar>

using namespace WinPort;
using namespace WinPort::WinHttp;

namespace {

// Text that goes out as a header value (the agent, the referrer): no line breaks, no controls.
bool IsHeaderValue(std::wstring_view value)
{
    // Tab is the only character below 0x20 let through. An empty value passes, which
    // MakeInitialHeaders relies on when there are no accept types.
    return std::none_of(value.begin(), value.end(),
                        [](wchar_t c) { return (c < 0x20 && c != L'\t') || c == 0x7F; });
}

// The Referer and Accept headers that WinHttpOpenRequest's arguments stand for.
DWORD MakeInitialHeaders(LPCWSTR referrer, LPCWSTR* acceptTypes, HeaderFields& headers)
{
    std::wstring accept;
    // The array ends at its first null entry, and a null array gives no text. The types
    // "text/html" and "image/png" become the single value "text/html, image/png".
    for (LPCWSTR* type = acceptTypes; type && *type; ++type)
        accept += (type == acceptTypes ? L"" : L", ") + std::wstring(*type);
    // The null test must come first, as a string view cannot be made from a null pointer. The
    // accept types are checked once joined, so one bad entry refuses them all, before any header
    // is added.
    if ((referrer && !IsHeaderValue(referrer)) || !IsHeaderValue(accept))
        return ERROR_INVALID_PARAMETER;
    if (referrer && *referrer)
        headers.emplace_back("Referer", WinPort::WideToUtf8(referrer));
    if (!accept.empty())
        headers.emplace_back("Accept", WinPort::WideToUtf8(accept));
    return ERROR_SUCCESS;
}

} // namespace

extern "C" HINTERNET WINAPI WinHttpOpen(LPCWSTR agent, DWORD accessType, LPCWSTR, LPCWSTR, DWORD flags)
{
    // Synchronous use only; connections go straight to the server (WinPort keeps no proxy here).
    if (flags & WINHTTP_FLAG_ASYNC)
        return ReportNoHandle(ERROR_NOT_SUPPORTED);
    // A named proxy is a valid request that cannot be served, hence its own code; an unknown
    // access type is a caller's mistake. The proxy name and bypass arguments are not read.
    if (accessType != WINHTTP_ACCESS_TYPE_DEFAULT_PROXY && accessType != WINHTTP_ACCESS_TYPE_NO_PROXY &&
        accessType != WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY)
        return ReportNoHandle(accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? ERROR_NOT_SUPPORTED
                                                                            : ERROR_INVALID_PARAMETER);
    // Stays without a value for a null agent, so the session can tell "no agent given" from an
    // empty one.
    std::optional<std::string> agentText;
    if (agent) {
        if (!IsHeaderValue(agent))
            return ReportNoHandle(ERROR_INVALID_PARAMETER);
        agentText = WinPort::WideToUtf8(agent);
    }
    return PublishObject(std::make_shared<Session>(std::move(agentText)));
}

extern "C" HINTERNET WINAPI WinHttpConnect(HINTERNET sessionHandle, LPCWSTR serverName,
                                           INTERNET_PORT serverPort, DWORD)
{
    DWORD error = ERROR_SUCCESS;
    auto session = LookupObjectAs<Session>(sessionHandle, error);
    if (!session)
        return ReportNoHandle(error);
    // A null name and one that ServerName refuses end alike, in ERROR_INVALID_PARAMETER.
    std::optional<std::wstring> server = serverName ? Internet::ServerName(serverName) : std::nullopt;
    if (!server)
        return ReportNoHandle(ERROR_INVALID_PARAMETER);
    return PublishObject(std::make_shared<Connection>(session, std::move(*server), serverPort));
}

extern "C" HINTERNET WINAPI WinHttpOpenRequest(HINTERNET connectionHandle, LPCWSTR verb, LPCWSTR objectName,
                                               LPCWSTR version, LPCWSTR referrer, LPCWSTR* acceptTypes,
                                               DWORD flags)
{
    DWORD error = ERROR_SUCCESS;
    auto connection = LookupObjectAs<Connection>(connectionHandle, error);
    if (!connection)
        return ReportNoHandle(error);
    std::optional<std::string> method = Internet::RequestMethod(verb);
    std::optional<std::string> target = Internet::TargetPath(objectName);
    if (!method || !target)
        return ReportNoHandle(ERROR_INVALID_PARAMETER);
    // Null leaves the version open and is accepted. The comparison is exact: "HTTP/1.0" and
    // "http/1.1" are both refused.
    if (version && std::wcscmp(version, L"HTTP/1.1") != 0)
        return ReportNoHandle(ERROR_NOT_SUPPORTED); // a WebSocket upgrade is an HTTP/1.1 exchange
    HeaderFields headers;
    if ((error = MakeInitialHeaders(referrer, acceptTypes, headers)) != ERROR_SUCCESS)
        return ReportNoHandle(error);
    return PublishObject(std::make_shared<Request>(connection, std::move(*method), std::move(*target),
                                                   (flags & WINHTTP_FLAG_SECURE) != 0, std::move(headers)));
}

extern "C" BOOL WINAPI WinHttpSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength)
{
    DWORD error = ERROR_SUCCESS;
    auto object = LookupObject(handle, error);
    if (!object)
        return ReportResult(error);
    // Handled before the buffer checks because this option carries no value: buffer and length are
    // ignored. The cast yields null for a session or connection handle, which is then reported as
    // the wrong type.
    if (option == WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET) {
        auto request = std::dynamic_pointer_cast<Request>(object);
        return ReportResult(request ? request->RequestUpgrade() : ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    }
    // The test goes by number, so whatever lies between the two bounds passes on to SetTimeout,
    // whose answer is returned.
    if (option < WINHTTP_OPTION_RESOLVE_TIMEOUT || option > WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT)
        return ReportResult(ERROR_WINHTTP_INVALID_OPTION);
    if (!buffer)
        return ReportResult(ERROR_INVALID_PARAMETER);
    // A longer buffer is accepted; only its first DWORD is read.
    if (bufferLength < sizeof(DWORD))
        return ReportResult(ERROR_INSUFFICIENT_BUFFER);
    return ReportResult(object->SetTimeout(option, *static_cast<const DWORD*>(buffer)));
}

extern "C" BOOL WINAPI WinHttpCloseHandle(HINTERNET handle)
{
    DWORD error = ERROR_SUCCESS;
    auto object = LookupObject(handle, error);
    // The predicate limits removal to WinHTTP's own objects, so a handle of another kind stays in
    // the table. Any failure, whatever the lookup put in `error`, is reported as
    // ERROR_INVALID_HANDLE.
    if (!object || !WinPort::RemoveHandle(handle, [](const WinPort::KernelObject& o) {
            return dynamic_cast<const HttpObject*>(&o);
        }))
        return ReportResult(ERROR_INVALID_HANDLE);
    // Called once the handle is gone, so that no new call can look the object up while it shuts
    // down. The shared pointer taken above keeps the object alive until this returns.
    object->OnHandleClosed();
    return TRUE;
}
