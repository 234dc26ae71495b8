/*
 * Takes the place of the platform behind the client's IPlatformAPI, so requests run without a
 * network. A test sets the answer fields, installs the object through ScopedPlatformAPI, drives
 * the client and then compares the recorded fields. Each platform call notes its name first, then
 * keeps what it was given, then answers with a fixed handle, prepared data or an error put in the
 * thread's last error by Fail. Only calls and closed are written under the lock; the other records
 * are meant for the one thread that drives the request.
 */
#pragma once
// A scripted WinINet for the HTTP client: it answers like WinINet (buffer rules, last errors) from
// the values a test sets, and records every call with its arguments.
#include "HttpPlatformAPI.h"

#include <windows.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace NyxTest {

// The handles are only compared, never dereferenced. They must be distinct and not null, and their
// ascending order is relied on where a test sorts the closed handles.
inline const HINTERNET kSession = reinterpret_cast<HINTERNET>(0x10);
inline const HINTERNET kConnect = reinterpret_cast<HINTERNET>(0x20);
inline const HINTERNET kRequest = reinterpret_cast<HINTERNET>(0x30);

// Keeps a null argument apart from an empty text, and copies the text so that the record does not
// depend on the caller's buffer.
inline std::optional<std::wstring> Text(LPCWSTR text)
{
    return text ? std::optional<std::wstring>(text) : std::nullopt;
}

struct FakePlatformAPI : NyxWeb::Http::WinINet::IPlatformAPI {
    // What the fake answers.
    DWORD openError = 0, connectError = 0, openRequestError = 0; // non-zero: that call fails so
    std::deque<DWORD> sendErrors;    // each send pops one; a failing send sets it as last error
    std::deque<DWORD> dialogAnswers; // each dialog pops one; ERROR_CANCELLED when none is left
    DWORD statusCode = 200;
    std::wstring statusText = L"OK";
    // A fixed text: the length of 2 fits the default body "ok" but does not follow when a test
    // changes body.
    std::wstring rawHeaders = L"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    std::string body = "ok";
    std::optional<size_t> failReadAt; // a read that would pass this offset fails
    DWORD readError = ERROR_INTERNET_CONNECTION_RESET;
    std::wstring lastResponseInfo;
    bool failQueryOption = false;
    // Only the pointer is handed on, so the text must outlive its use by the client. Null stands
    // for no proxy.
    LPCWSTR proxyList = nullptr;

    // What the fake saw.
    struct ConnectCall {
        HINTERNET session;
        std::wstring server;
        INTERNET_PORT port;
        std::optional<std::wstring> user, password;
        DWORD service, flags;
        DWORD_PTR context;
    };
    struct OpenRequestCall {
        std::wstring verb, object, version;
        std::optional<std::wstring> referrer;
        std::vector<std::wstring> accept;
        DWORD flags;
        DWORD_PTR context;
    };
    struct SendCall {
        std::wstring headers;
        std::string body;
    };
    struct DialogCall {
        HWND parent;
        HINTERNET request;
        DWORD error, flags;
        LPVOID* data;
    };
    // Names in order of arrival. A call with arguments the fake does not expect adds a second name
    // with a suffix, so a test that compares the whole list fails on it.
    std::vector<std::string> calls;
    std::optional<std::wstring> agent;
    DWORD accessType = 99;
    std::vector<std::pair<DWORD, DWORD>> options; // (option, 4-byte value)
    std::optional<ConnectCall> connect;
    std::optional<OpenRequestCall> openRequest;
    std::vector<SendCall> sends;
    std::vector<DialogCall> dialogs;
    std::vector<DWORD> queryBufferBytes; // buffer lengths HttpQueryInfo was given
    std::vector<DWORD> readSizes;
    std::vector<DWORD> responseInfoLengths;
    std::vector<HINTERNET> closed;
    // Not rewound by a new request: a second one on the same fake reads on from here, so a test
    // that wants the body again sets it to 0.
    size_t readPosition = 0;
    std::mutex guard; // calls may come from an aborting thread

    // Takes the lock itself, so a caller must not hold guard already; std::mutex cannot be locked
    // twice by one thread.
    void Record(const char* name)
    {
        std::lock_guard lock(guard);
        calls.push_back(name);
    }
    // Returns FALSE so that a call can set its error and fail in one statement. Calls that return
    // a handle use it with a comma and give null.
    static BOOL Fail(DWORD error)
    {
        SetLastError(error);
        return FALSE;
    }

    HINTERNET InternetOpen(LPCWSTR agentText, DWORD access, LPCWSTR proxy, LPCWSTR bypass,
                           DWORD flags) override
    {
        Record("InternetOpen");
        agent = Text(agentText);
        accessType = access;
        if (proxy || bypass || flags)
            Record("InternetOpen:unexpected-arguments");
        return openError ? (Fail(openError), nullptr) : kSession;
    }
    BOOL InternetSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length) override
    {
        Record("InternetSetOption");
        DWORD value = 0;
        if (handle != kSession || length != sizeof value)
            Record("InternetSetOption:unexpected-arguments");
        // The value is copied out because the caller's buffer need not live on after the call.
        std::memcpy(&value, buffer, sizeof value);
        options.emplace_back(option, value);
        return TRUE;
    }
    HINTERNET InternetConnect(HINTERNET session, LPCWSTR server, INTERNET_PORT port, LPCWSTR user,
                              LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context) override
    {
        Record("InternetConnect");
        // User and password go through Text because they may be null; the server is taken as a
        // plain string and must not be.
        connect = ConnectCall{session, server, port, Text(user), Text(password), service, flags, context};
        return connectError ? (Fail(connectError), nullptr) : kConnect;
    }
    HINTERNET HttpOpenRequest(HINTERNET handle, LPCWSTR verb, LPCWSTR object, LPCWSTR version,
                              LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context) override
    {
        Record("HttpOpenRequest");
        if (handle != kConnect)
            Record("HttpOpenRequest:unexpected-handle");
        OpenRequestCall call{verb, object, version, Text(referrer), {}, flags, context};
        // The list of accepted types has no count; a null pointer ends it.
        for (LPCWSTR* type = acceptTypes; *type; ++type)
            call.accept.emplace_back(*type);
        openRequest = std::move(call);
        return openRequestError ? (Fail(openRequestError), nullptr) : kRequest;
    }
    BOOL HttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID data,
                         DWORD dataLength) override
    {
        Record("HttpSendRequest");
        // Recorded before the outcome is decided, so failed sends are listed too. The given
        // lengths are used instead of a terminator, which keeps zero bytes in the body.
        sends.push_back(
            {std::wstring(headers, headersLength), std::string(static_cast<const char*>(data), dataLength)});
        if (request != kRequest)
            return Fail(ERROR_INVALID_HANDLE);
        // With one queued error the first send fails and the next succeeds, which is how a test
        // plays a retry.
        if (!sendErrors.empty()) {
            DWORD error = sendErrors.front();
            sendErrors.pop_front();
            return Fail(error);
        }
        return TRUE;
    }
    DWORD InternetErrorDlg(HWND parent, HINTERNET request, DWORD error, DWORD flags, LPVOID* data) override
    {
        Record("InternetErrorDlg");
        dialogs.push_back({parent, request, error, flags, data});
        if (dialogAnswers.empty())
            return ERROR_CANCELLED;
        DWORD answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        return answer;
    }
    BOOL HttpQueryInfo(HINTERNET request, DWORD level, LPVOID buffer, LPDWORD length, LPDWORD index) override
    {
        Record("HttpQueryInfo");
        // Noted on entry, because the same variable is overwritten with the length of the answer.
        queryBufferBytes.push_back(*length);
        if (request != kRequest || index)
            return Fail(ERROR_INVALID_PARAMETER);
        // The status code is given only as a number. Asked for without the number flag, it falls
        // through to the "header not found" failure below.
        if (level == (HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER)) {
            if (*length < sizeof statusCode)
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            std::memcpy(buffer, &statusCode, sizeof statusCode);
            return TRUE;
        }
        // HttpQueryInfo counts its buffer in bytes, so the unit is the size of a character.
        if (level == HTTP_QUERY_STATUS_TEXT)
            return GiveText(statusText, buffer, length, sizeof(wchar_t));
        if (level == HTTP_QUERY_RAW_HEADERS_CRLF)
            return GiveText(rawHeaders, buffer, length, sizeof(wchar_t));
        return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    }
    BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, LPDWORD read) override
    {
        Record("InternetReadFile");
        readSizes.push_back(toRead);
        *read = 0;
        if (file != kRequest)
            return Fail(ERROR_INVALID_HANDLE);
        // Never more than what is left of the body. At its end the count is 0 and the call still
        // succeeds, which is how WinINet marks the end of the data.
        size_t count = std::min<size_t>(toRead, body.size() - readPosition);
        // With a limit of 4, a read that ends exactly at 4 succeeds and the next one that would
        // take a byte fails. A failed read gives no bytes and leaves the position where it was.
        if (failReadAt && readPosition + count > *failReadAt)
            return Fail(readError);
        std::memcpy(buffer, body.data() + readPosition, count);
        readPosition += count;
        *read = static_cast<DWORD>(count);
        return TRUE;
    }
    BOOL InternetCloseHandle(HINTERNET handle) override
    {
        Record("InternetCloseHandle");
        // Taken only after Record has released it. An abort may close handles on one thread while
        // another is making calls, so closed needs the lock as well.
        std::lock_guard lock(guard);
        closed.push_back(handle);
        SetLastError(ERROR_SUCCESS); // a successful call may clear it, as platform functions may
        return TRUE;
    }
    BOOL InternetGetLastResponseInfo(LPDWORD error, LPWSTR buffer, LPDWORD length) override
    {
        Record("InternetGetLastResponseInfo");
        responseInfoLengths.push_back(*length);
        *error = 0;
        // This call counts in characters, not bytes, hence the unit of 1.
        return GiveText(lastResponseInfo, buffer, length, 1);
    }
    BOOL InternetQueryOption(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD length) override
    {
        Record("InternetQueryOption");
        // The proxy setting is asked for without a handle, so any handle counts as a wrong
        // argument here.
        if (failQueryOption || handle || option != INTERNET_OPTION_PROXY ||
            *length < sizeof(INTERNET_PROXY_INFO))
            return Fail(ERROR_INVALID_PARAMETER);
        // Access type 3 means a named proxy and 1 a direct connection, as WinINet numbers them.
        INTERNET_PROXY_INFO info{proxyList ? 3u : 1u, proxyList, nullptr};
        std::memcpy(buffer, &info, sizeof info);
        *length = sizeof info;
        return TRUE;
    }

    // WinINet's text rules: lengths in units (bytes or characters); a small buffer fails with the
    // size needed, terminator included; success gives the length without it.
    static BOOL GiveText(const std::wstring& text, LPVOID buffer, LPDWORD length, DWORD unit)
    {
        // For "OK" this is 3 units of characters, or 3 * sizeof(wchar_t) in bytes. A caller may
        // pass a null buffer to learn the size, then call again; on success the length comes back
        // as 2 units.
        const DWORD needed = static_cast<DWORD>((text.size() + 1) * unit);
        if (!buffer || *length < needed) {
            *length = needed;
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        // The copy is always counted in bytes, whatever unit the caller's length uses, and takes
        // the terminator along.
        std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        *length = static_cast<DWORD>(text.size() * unit);
        return TRUE;
    }
};

// Installs an API for the lifetime of the object.
class ScopedPlatformAPI {
  public:
    // Keeps no ownership: the API must outlive this object. The destructor sets null and not the
    // API installed before, so two of these must not overlap.
    explicit ScopedPlatformAPI(NyxWeb::Http::WinINet::IPlatformAPI* api)
    {
        NyxWeb::Http::WinINet::SetPlatformAPIForTests(api);
    }
    ~ScopedPlatformAPI() { NyxWeb::Http::WinINet::SetPlatformAPIForTests(nullptr); }
    // A copy would uninstall the API when it is destroyed, while the first object still counts on
    // it.
    ScopedPlatformAPI(const ScopedPlatformAPI&) = delete;
    ScopedPlatformAPI& operator=(const ScopedPlatformAPI&) = delete;
};

} // namespace NyxTest
