/*
 * Puts a forwarder between the library and WinINet so that each request's heads can be shown and
 * the response's protocol version remembered. TraceWire installs it, and from then on a send
 * passes through HttpSendRequest, which calls the platform and then has Record read the heads back
 * from the same request handle. Those reads go straight to the platform, not through the
 * forwarder. The verbose flag decides only what is printed: the version is recorded either way, so
 * TraceWire must run before the first request whose version matters.
 */
#include "WireTrace.h"

#include <HttpPlatformAPI.h>
#include <NyxText.h>

#include <cstdio>
#include <vector>

namespace NyxTool {

namespace {

bool verboseTrace = false;
std::string lastVersion = "HTTP/1.1";

std::string Utf8Of(const std::vector<wchar_t>& text)
{
    // Only the pointer is passed on, not the length, so the vector must hold a terminating NUL.
    return NyxUtils::String::ToStdUtf8(NyxStringT<wchar_t>(text.data()));
}

// One query of the raw head (CR LF lines) through the platform itself.
std::string QueryText(HINTERNET request, DWORD level)
{
    // The first query has no buffer and only asks for the size; the count stays 0 when there is
    // nothing to read.
    DWORD bytes = 0;
    ::HttpQueryInfoW(request, level, nullptr, &bytes, nullptr);
    if (bytes == 0)
        return {};
    // The size comes in bytes: with two-byte characters, 40 bytes give 20 characters plus one
    // zeroed element that keeps the text terminated.
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!::HttpQueryInfoW(request, level, text.data(), &bytes, nullptr))
        return {};
    return Utf8Of(text);
}

// Splits at CR LF and prints each line with the mark. "A\r\nB\r\n\r\n" gives A, B and an empty
// marked line, the one that ends a head; an empty head prints nothing.
void PrintMarked(const std::string& head, const char* mark)
{
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos)
            end = head.size();
        std::fprintf(stderr, "%s%s\n", mark, head.substr(start, end - start).c_str());
        // After a last line without CR LF this steps past the size, which ends the loop.
        start = end + 2;
    }
}

// Every call names the platform's function with :: — on Windows the SDK's macros give these
// methods the names of the W functions, and an unqualified call would call the method itself.
class Forwarder final : public NyxWeb::Http::WinINet::IPlatformAPI {
  public:
    HINTERNET InternetOpen(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR bypass,
                           DWORD flags) override
    {
        return ::InternetOpenW(agent, accessType, proxy, bypass, flags);
    }
    BOOL InternetSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length) override
    {
        return ::InternetSetOptionW(handle, option, buffer, length);
    }
    HINTERNET InternetConnect(HINTERNET session, LPCWSTR server, INTERNET_PORT port, LPCWSTR user,
                              LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context) override
    {
        return ::InternetConnectW(session, server, port, user, password, service, flags, context);
    }
    HINTERNET HttpOpenRequest(HINTERNET connect, LPCWSTR verb, LPCWSTR object, LPCWSTR version,
                              LPCWSTR referrer, LPCWSTR* accept, DWORD flags, DWORD_PTR context) override
    {
        return ::HttpOpenRequestW(connect, verb, object, version, referrer, accept, flags, context);
    }
    BOOL HttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD length, LPVOID optional,
                         DWORD optionalLength) override
    {
        BOOL sent = ::HttpSendRequestW(request, headers, length, optional, optionalLength);
        // Record's own queries change the thread's last error, so the send's value is kept and
        // restored for the caller.
        DWORD error = GetLastError();
        Record(request, sent != FALSE);
        SetLastError(error);
        return sent;
    }
    DWORD InternetErrorDlg(HWND parent, HINTERNET request, DWORD error, DWORD flags, LPVOID* data) override
    {
        return ::InternetErrorDlg(parent, request, error, flags, data);
    }
    BOOL HttpQueryInfo(HINTERNET request, DWORD level, LPVOID buffer, LPDWORD length, LPDWORD index) override
    {
        return ::HttpQueryInfoW(request, level, buffer, length, index);
    }
    BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, LPDWORD read) override
    {
        return ::InternetReadFile(file, buffer, toRead, read);
    }
    BOOL InternetCloseHandle(HINTERNET handle) override { return ::InternetCloseHandle(handle); }
    BOOL InternetGetLastResponseInfo(LPDWORD error, LPWSTR buffer, LPDWORD length) override
    {
        return ::InternetGetLastResponseInfoW(error, buffer, length);
    }
    BOOL InternetQueryOption(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD length) override
    {
        return ::InternetQueryOptionW(handle, option, buffer, length);
    }

  private:
    static void Record(HINTERNET request, bool sent)
    {
        // Printed before the success check, so a failed send still shows its request head.
        if (verboseTrace)
            PrintMarked(QueryText(request, HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS),
                        "> ");
        if (!sent)
            return;
        std::string version = QueryText(request, HTTP_QUERY_VERSION);
        // An empty answer leaves the previous version in place.
        if (!version.empty())
            lastVersion = version;
        if (verboseTrace)
            PrintMarked(QueryText(request, HTTP_QUERY_RAW_HEADERS_CRLF), "< ");
        std::fflush(stderr);
    }
};

} // namespace

void TraceWire(bool verbose)
{
    // The library is handed this object's address, so it is static and outlives the call.
    static Forwarder forwarder;
    static bool installed = false;
    verboseTrace = verbose;
    if (!installed) {
        NyxWeb::Http::WinINet::SetPlatformAPIForTests(&forwarder);
        installed = true;
    }
}

std::string LastResponseVersion()
{
    return lastVersion;
}

void TraceNote(const std::string& text)
{
    if (verboseTrace)
        std::fprintf(stderr, "* %s\n", text.c_str());
}

} // namespace NyxTool
