// WinPort's HTTP response handling: a server on 127.0.0.1 answers one GET with the input as it
// stands (status line, header lines, body), and the client asks HttpQueryInfoW for every level in
// every form (text, 32- and 64-bit numbers, dates) with the platform's buffer rules, cracks the
// Location it was given, and reads the body to its end. Redirects are not followed and no proxy is
// asked, so nothing leaves the loopback server.
#include "FuzzSupport.h"
#include "LoopbackServer.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <vector>

using NyxFuzz::Broken;
using NyxFuzz::Check;

namespace {

// Gives the one loopback server that every input of the process shares. The reference is static,
// so Start runs on the first call and later calls get the same server back.
NyxFuzz::LoopbackServer& Server()
{
    static NyxFuzz::LoopbackServer& server =
        NyxFuzz::LoopbackServer::Start([](int socket, const std::string& response) {
            std::string request;
            // A GET has no body, so the empty line ends the request. The response goes out only
            // after it has arrived; if reading stops earlier, nothing is sent.
            if (NyxFuzz::LoopbackServer::ReadUntil(socket, "\r\n\r\n", request))
                NyxFuzz::LoopbackServer::SendAll(socket, response);
        });
    return server;
}

// Closes a handle when it goes.
struct Handle {
    HINTERNET h;
    // A null handle, left by an open that failed, is skipped. Only one Handle may hold a given
    // HINTERNET, since a copy would close it a second time.
    ~Handle()
    {
        if (h)
            InternetCloseHandle(h);
    }
};

// One query in the platform's two steps: the size asked with no buffer, then the answer in a buffer
// of exactly that size. Returns the bytes of the answer, or nothing when the level has none.
std::optional<std::vector<uint8_t>> Query(HINTERNET request, DWORD level, const wchar_t* name = nullptr,
                                          DWORD* index = nullptr)
{
    // Kept so that the size question can be shown to leave the index alone; otherwise the second
    // call would ask for the next occurrence.
    const DWORD before = index ? *index : 0;
    std::vector<uint8_t> buffer;
    // The copy includes the terminator, because the name is read from the buffer as a wide string.
    if (name)
        buffer.assign(reinterpret_cast<const uint8_t*>(name),
                      reinterpret_cast<const uint8_t*>(name + std::wcslen(name) + 1));
    DWORD length = 0;
    // A custom query names its header in the buffer, so even the size question has one.
    if (HttpQueryInfoW(request, level, name ? buffer.data() : nullptr, &length, index))
        return std::vector<uint8_t>();
    const DWORD error = GetLastError();
    // Not every level fits every response, so a missing header, a value that does not convert and
    // an unsupported query are ordinary outcomes. Any other error fails the check.
    if (error != ERROR_INSUFFICIENT_BUFFER) {
        Check(error == ERROR_HTTP_HEADER_NOT_FOUND || error == ERROR_HTTP_INVALID_HEADER ||
                  error == ERROR_HTTP_INVALID_QUERY_REQUEST,
              "a query fails with a query error");
        return std::nullopt;
    }
    Check(!index || *index == before, "a failed query keeps the index");
    const DWORD needed = length;
    // The buffer never shrinks below the name, which the second call has to read again before the
    // answer overwrites it. `length` still holds the size asked for, even where the buffer is
    // larger.
    buffer.resize(std::max<size_t>(needed, buffer.size()));
    Check(HttpQueryInfoW(request, level, buffer.data(), &length, index) == TRUE,
          "a query succeeds in the buffer it asked for");
    const bool isText =
        !(level & (HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_FLAG_NUMBER64 | HTTP_QUERY_FLAG_SYSTEMTIME));
    if (isText) {
        // For the text "200" the size question reports four characters and the answer three, both
        // counted in bytes. Numbers and dates have no terminator, so there both sizes agree.
        Check(length + sizeof(wchar_t) == needed, "a text's length leaves out its terminator");
        Check(reinterpret_cast<const wchar_t*>(buffer.data())[length / sizeof(wchar_t)] == 0,
              "a text is terminated");
    } else {
        Check(length == needed, "a value fills what it asked for");
    }
    // Cuts the terminator and any room left over from the name, so callers get the character count
    // from the size alone.
    buffer.resize(length);
    return buffer;
}

// Checks that the raw head has CR and LF only as pairs and closes with an empty line. Inspect
// relies on both when it cuts the head into lines.
void CheckRawHead(const std::vector<uint8_t>& bytes)
{
    const std::wstring_view text(reinterpret_cast<const wchar_t*>(bytes.data()),
                                 bytes.size() / sizeof(wchar_t));
    Check(text.ends_with(L"\r\n\r\n"), "the raw head ends with an empty line");
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r')
            Check(i + 1 < text.size() && text[i + 1] == L'\n', "no bare CR in the raw head");
        if (text[i] == L'\n')
            Check(i > 0 && text[i - 1] == L'\r', "no bare LF in the raw head");
    }
}

// Cracks the Location header in both of the platform's modes, copying into buffers and pointing
// into the URL. A response without the header has nothing to crack.
void CrackLocation(HINTERNET request)
{
    std::optional<std::vector<uint8_t>> location = Query(request, HTTP_QUERY_LOCATION);
    if (!location)
        return;
    // Query removed the terminator; the wstring puts one back, which the first crack needs because
    // its length of 0 means a terminated string.
    std::wstring url(reinterpret_cast<const wchar_t*>(location->data()), location->size() / sizeof(wchar_t));
    wchar_t scheme[16], host[64], user[32], password[32], path[256], extra[128];
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme;
    parts.dwSchemeLength = std::size(scheme);
    parts.lpszHostName = host;
    parts.dwHostNameLength = std::size(host);
    parts.lpszUserName = user;
    parts.dwUserNameLength = std::size(user);
    parts.lpszPassword = password;
    parts.dwPasswordLength = std::size(password);
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = std::size(path);
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = std::size(extra);
    // The result is ignored, since the header may hold no valid URL or a part longer than its
    // buffer. The call is made for the copying itself.
    InternetCrackUrlW(url.c_str(), 0, 0, &parts);
    URL_COMPONENTSW pointers{};
    pointers.dwStructSize = sizeof pointers;
    // A null pointer with a nonzero length asks for a pointer into the URL instead of a copy, and
    // the length then becomes that of the part.
    pointers.dwSchemeLength = pointers.dwHostNameLength = pointers.dwUrlPathLength = 1;
    pointers.dwExtraInfoLength = pointers.dwUserNameLength = pointers.dwPasswordLength = 1;
    if (InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &pointers)) {
        const wchar_t* end = url.c_str() + url.size();
        for (auto [at, length] : {std::pair{pointers.lpszHostName, pointers.dwHostNameLength},
                                  {pointers.lpszUrlPath, pointers.dwUrlPathLength},
                                  {pointers.lpszExtraInfo, pointers.dwExtraInfoLength}})
            Check(!at || (at >= url.c_str() && at + length <= end), "cracked parts lie inside the URL");
    }
}

// Runs the queries on a response whose head has been received. The raw head comes first because it
// supplies the header names for the lookups by name.
void Inspect(HINTERNET request)
{
    std::optional<std::vector<uint8_t>> raw = Query(request, HTTP_QUERY_RAW_HEADERS_CRLF);
    Check(raw.has_value(), "a sent request has its raw head");
    CheckRawHead(*raw);
    Query(request, HTTP_QUERY_RAW_HEADERS);
    std::optional<std::vector<uint8_t>> code =
        Query(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER);
    Check(code && code->size() == sizeof(DWORD), "the status code is a number");
    DWORD status = 0;
    std::memcpy(&status, code->data(), sizeof status);
    Check(status >= 200 && status <= 999, "the final status is not informational");

    // Goes eight levels past HTTP_QUERY_UPGRADE and asks each in four forms. The answers are
    // dropped: the checks inside Query are the test, and a level without an answer is fine.
    for (DWORD level = 0; level <= HTTP_QUERY_UPGRADE + 8; ++level)
        for (DWORD form : {DWORD{0}, DWORD{HTTP_QUERY_FLAG_NUMBER}, DWORD{HTTP_QUERY_FLAG_NUMBER64},
                           DWORD{HTTP_QUERY_FLAG_SYSTEMTIME}})
            Query(request, level | form);

    // Every header by name, each of its occurrences in turn.
    const std::wstring_view text(reinterpret_cast<const wchar_t*>(raw->data()),
                                 raw->size() / sizeof(wchar_t));
    // Starts behind the status line. In "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n" the first start is 17
    // and the next 23, where the empty line has no colon and is skipped; start is then 25, the
    // size, and the loop ends.
    for (size_t start = text.find(L"\r\n") + 2; start < text.size();) {
        const size_t end = text.find(L"\r\n", start);
        const std::wstring line(text.substr(start, end - start));
        start = end + 2;
        const size_t colon = line.find(L':');
        if (colon == 0 || colon == line.npos)
            continue;
        const std::wstring name = line.substr(0, colon);
        DWORD index = 0;
        // A header that occurs three times moves the index from 0 to 3, and the fourth query finds
        // nothing. The limit of 64 bounds the work for a head that repeats one name many times, as
        // each of its lines starts this loop again.
        for (int i = 0; i < 64; ++i) {
            const DWORD before = index;
            if (!Query(request, HTTP_QUERY_CUSTOM, name.c_str(), &index))
                break;
            Check(index == before + 1, "a found occurrence moves the index on");
        }
    }
    CrackLocation(request);
}

// Reads until the end of the body or an error. Both are accepted, because the input may promise
// more bytes than it holds.
void ReadBody(HINTERNET request)
{
    char buffer[4096];
    for (int reads = 0; reads < 1024; ++reads) {
        // Starts at 1 so that only a count of 0 written by the call passes for the end of the
        // body.
        DWORD got = 1;
        if (!InternetReadFile(request, buffer, sizeof buffer, &got) || got == 0)
            return;
        Check(got <= sizeof buffer, "a read stays inside its buffer");
    }
    // Reached only when 1024 reads in a row brought data. Full reads would make that 4 MiB, so
    // inputs have to stay below this size.
    Broken("a body of the input's size ends");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NyxFuzz::LoopbackServer& server = Server();
    // The response is handed over before the request is sent, since the server's handler answers
    // with it.
    server.Serve(std::string(reinterpret_cast<const char*>(data), size));

    // The three handles close in reverse order of declaration: request, connection, session.
    Handle session{InternetOpenW(L"fuzz", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0)};
    // Five seconds for each kind of wait, so a response that stops short cannot hold up the run
    // for long.
    DWORD timeout = 5000;
    for (DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionW(session.h, option, &timeout, sizeof timeout);
    Handle connect{InternetConnectW(session.h, L"127.0.0.1", server.Port(), nullptr, nullptr,
                                    INTERNET_SERVICE_HTTP, 0, 0)};
    Handle request{HttpOpenRequestW(
        connect.h, L"GET", L"/", nullptr, nullptr, nullptr,
        INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD, 0)};
    Check(request.h != nullptr, "a request handle opens");
    // An input that is no HTTP response may fail here, which is a valid end. The error has to lie
    // in WinInet's own range, 12001 to 12200, so a success code or a bare socket error fails the
    // check.
    if (!HttpSendRequestW(request.h, nullptr, 0, nullptr, 0)) {
        const DWORD error = GetLastError();
        Check(error > INTERNET_ERROR_BASE && error <= INTERNET_ERROR_BASE + 200, "a failed send says why");
        return 0;
    }
    Inspect(request.h);
    ReadBody(request.h);
    return 0;
}
