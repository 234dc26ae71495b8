#pragma once
// A thin client over the WinINet functions for the integration tests: one request per call, the
// handles owned by the result, and small readers for header queries and bodies.
#include <gtest/gtest.h>
#include <wininet.h>

#include <memory>
#include <string>
#include <vector>

#include "HttpServers.h"

namespace WinInetTest {

struct HandleCloser {
    void operator()(void* handle) const
    {
        if (handle)
            InternetCloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct RequestOptions {
    std::wstring method = L"GET";
    std::wstring headers; // header block for HttpSendRequestW
    std::string body;     // request content (none when empty)
    DWORD flags = INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_CACHE_WRITE;
    DWORD_PTR context = 0;
    INTERNET_STATUS_CALLBACK callback = nullptr;
    DWORD receiveTimeout = 0; // ms; 0 keeps the default
    std::wstring user, password;
    std::vector<std::wstring> acceptTypes;
    std::wstring referrer;
};

struct Exchange {
    Handle session, connect, request;
    bool sent = false;
    DWORD error = 0; // GetLastError after a failed send

    HINTERNET Request() const { return request.get(); }
    DWORD Status() const;
    std::wstring Text(DWORD level) const; // empty when the query fails
    std::wstring Custom(const std::wstring& name) const;
    std::string Body(DWORD chunk = 4096) const;
};

// Splits "http[s]://host:port/path?query" and opens the session, connection and request; sends
// when `send` is set.
Exchange Open(const std::string& url, const RequestOptions& options = {}, bool send = true);
inline Exchange Send(const std::string& url, const RequestOptions& options = {})
{
    return Open(url, options);
}

// A suite whose tests share one behaviour server, started before its first test.
class BehaviourServerSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = new NyxTest::PythonHttpServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static std::string Url(const std::string& path) { return server->Url(path); }
    static inline NyxTest::PythonHttpServer* server = nullptr;
};

std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

} // namespace WinInetTest
