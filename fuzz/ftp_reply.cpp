// WinPort's FTP reply handling: a server on 127.0.0.1 sends the input as its whole side of the
// control connection (greeting, login replies, then the answers to PWD, CWD, MKD and PWD again), and
// the client logs in and runs those commands through the WinINet functions. Every reply line is also
// read as a passive-mode reply. No data connection is opened: the ports in those replies come from
// the input, and nothing may be reached on them.
#include "FuzzSupport.h"
#include "LoopbackServer.h"

#include <wininet/ftp/DataCommands.h>

#include <windows.h>
#include <wininet.h>

#include <cwchar>
#include <vector>

using NyxFuzz::Check;

namespace {

NyxFuzz::LoopbackServer& Server()
{
    static NyxFuzz::LoopbackServer& server =
        NyxFuzz::LoopbackServer::Start([](int socket, const std::string& replies) {
            NyxFuzz::LoopbackServer::SendAll(socket, replies);
            NyxFuzz::LoopbackServer::FinishAndDrain(socket);
        });
    return server;
}

struct Handle {
    HINTERNET h;
    ~Handle()
    {
        if (h)
            InternetCloseHandle(h);
    }
};

// The server's last reply as the interface gives it, in the platform's two steps.
void LastResponse()
{
    DWORD code = 0;
    DWORD length = 0;
    if (InternetGetLastResponseInfoW(&code, nullptr, &length) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return;
    std::vector<wchar_t> text(length);
    Check(InternetGetLastResponseInfoW(&code, text.data(), &length) == TRUE,
          "the last reply fits the length asked for");
    Check(length < text.size() && text[length] == 0, "the last reply is terminated");
}

void CurrentDirectory(HINTERNET connection)
{
    DWORD length = 1;
    wchar_t small[1];
    if (FtpGetCurrentDirectoryW(connection, small, &length) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        LastResponse();
        return;
    }
    // Asked again, the server may answer differently: the buffer rules hold for each answer.
    std::vector<wchar_t> path(length);
    if (FtpGetCurrentDirectoryW(connection, path.data(), &length))
        Check(std::wmemchr(path.data(), 0, path.size()) != nullptr, "the directory is terminated");
    LastResponse();
}

void ReadAsPassiveReplies(std::string_view replies)
{
    while (!replies.empty()) {
        const size_t end = replies.find('\n');
        const std::string_view line = replies.substr(0, end);
        replies = end == replies.npos ? std::string_view() : replies.substr(end + 1);
        if (auto port = WinPort::Ftp::ParsePassivePort(line))
            Check(*port != 0, "a passive port is never 0");
        if (auto port = WinPort::Ftp::ParseExtendedPassivePort(line))
            Check(*port != 0, "an extended passive port is never 0");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string replies(reinterpret_cast<const char*>(data), size);
    ReadAsPassiveReplies(replies);

    NyxFuzz::LoopbackServer& server = Server();
    server.Serve(replies);
    Handle session{InternetOpenW(L"fuzz", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0)};
    DWORD timeout = 5000;
    for (DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionW(session.h, option, &timeout, sizeof timeout);
    Handle connection{InternetConnectW(session.h, L"127.0.0.1", server.Port(), L"user", L"password",
                                       INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0)};
    LastResponse();
    if (!connection.h)
        return 0;
    CurrentDirectory(connection.h);
    FtpSetCurrentDirectoryW(connection.h, L"folder");
    LastResponse();
    FtpCreateDirectoryW(connection.h, L"new folder");
    LastResponse();
    CurrentDirectory(connection.h);
    return 0;
}
