// ftp: single files to and from an FTP server, a folder tree up, and the test for a remote folder.
// The password comes from NYXWEB_FTP_PASSWORD or is typed on the terminal, never from the command
// line; transfers show their progress from the library's notifications.
#include "CommandLine.h"
#include "Output.h"
#include "ProgressBar.h"
#include "ToolHost.h"

#include <FtpSession.h>
#include <NUNotify.h>
#include <NyxUrl.h>

#include <afxwin.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

namespace NyxTool {

namespace {

constexpr UINT NotifyMessage = WM_USER + 44;

struct Target {
    NyxStringT<wchar_t> server, user, password, path;
    unsigned short port = 21;
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Well-formed UTF-8: no stray continuation byte, no truncated or overlong sequence, no surrogate.
bool IsUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        size_t length = byte < 0x80         ? 1
                        : (byte >> 5) == 6  ? 2
                        : (byte >> 4) == 14 ? 3
                        : (byte >> 3) == 30 ? 4
                                            : 0;
        if (length == 0 || i + length > text.size())
            return false;
        uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The URL's path as the server's name: %XX decoded to bytes, which must be UTF-8 and hold no CR, LF
// or NUL (those would end or split an FTP command line).
std::string DecodedPath(const std::string& path)
{
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        int high = i + 2 < path.size() ? HexValue(path[i + 1]) : -1,
            low = high < 0 ? -1 : HexValue(path[i + 2]);
        if (low < 0)
            throw CommandError{"the ftp URL's path has a '%' that is no %XX escape: '" + path + "'",
                               ExitCode::UrlMalformed};
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (decoded.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw CommandError{"the ftp URL's path holds a line break or NUL once decoded",
                           ExitCode::UrlMalformed};
    if (!IsUtf8(decoded))
        throw CommandError{"the ftp URL's path is not UTF-8 once decoded", ExitCode::UrlMalformed};
    return decoded;
}

Target ParseTarget(const std::string& text)
{
    SystemIO::URL url(Wide(text));
    if (!url.IsValid() || Utf8(url.GetProtocol()) != "ftp" || url.GetHostName().IsEmpty())
        throw CommandError{"ftp needs an ftp://[USER@]HOST[:PORT]/PATH URL, not '" + text + "'",
                           ExitCode::UrlMalformed};
    if (!url.GetPassword().IsEmpty())
        throw UsageError{"no password in the URL: it would be visible to every user of the machine; use "
                         "NYXWEB_FTP_PASSWORD or the prompt"};
    Target target;
    target.server = url.GetHostName();
    target.port = static_cast<unsigned short>(url.GetPortNumber() ? url.GetPortNumber() : 21);
    target.user = url.GetUserNameW();
    target.path = Wide(DecodedPath(Utf8(url.GetPath())));
    if (!target.user.IsEmpty())
        target.password =
            Wide(ReadSecret("NYXWEB_FTP_PASSWORD", ("password for " + Utf8(target.user) + ": ").c_str()));
    return target;
}

// Pumps the notification window until the transfer says it is done.
void WaitForTransfer(ProgressBar& bar)
{
    for (;;) {
        MSG message;
        if (GetMessageW(&message, nullptr, 0, 0) <= 0)
            return;
        if (message.message != NotifyMessage)
            continue;
        if (message.wParam == NU_NOTIFY_PROGRESS)
            bar.UpdatePercent(static_cast<int>(message.lParam));
        else if (message.wParam == NU_NOTIFY_TEXT && message.lParam)
            delete reinterpret_cast<NyxStringT<wchar_t>*>(message.lParam);
        else if (message.wParam == NU_NOTIFY_DONE)
            break;
    }
    bar.Finish();
}

// A session with the tool's notification window, ended when it goes.
class ToolSession {
  public:
    explicit ToolSession(const Target& target)
        : session(FTP_BeginSession(nullptr, nullptr, nullptr, target.server, target.port,
                                   Credential(target.user),
                                   target.user.IsEmpty() ? nullptr : target.password.GetString()))
    {
        if (!session)
            throw CommandError{"the FTP session did not start"};
        FTP_SetLogString(session, &log);
        if (!window.CreateEx(0, nullptr, L"nyxweb", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr))
            throw CommandError{"cannot make the notification window"};
        FTP_SetNotifyWindow(session, &window, NotifyMessage);
    }
    // The window and the log go with this object, while the worker of the last transfer may still
    // be closing its connection: neither is left to it.
    ~ToolSession()
    {
        FTP_SetNotifyWindow(session, nullptr, 0);
        FTP_SetLogString(session, nullptr);
        FTP_EndSession(session);
    }
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;

    // One file up or down, waited for; its status (200 for success).
    int Transfer(bool upload, const NyxStringT<wchar_t>& remote, const NyxStringT<wchar_t>& local,
                 ProgressBar& bar)
    {
        if (upload)
            FTP_FtpFile(session, remote, local);
        else
            FTP_FtpGetFile(session, remote, local);
        WaitForTransfer(bar);
        return session->m_pRecord ? session->m_pRecord->m_nStatus.load() : 0;
    }

    const NyxStringT<wchar_t>& Log() const { return log; }

    static const wchar_t* Credential(const NyxStringT<wchar_t>& text)
    {
        return text.IsEmpty() ? nullptr : text.GetString();
    }

  private:
    CNUFtpSession* session;
    NyxStringT<wchar_t> log;
    CWnd window;
};

// Paths as UTF-8 both ways: on Windows a narrow path would be in the ANSI code page.
std::filesystem::path PathOf(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::u8string& text)
{
    return std::string(text.begin(), text.end());
}

// The tree below `local`, breadth-first in name order, file by file, so that every failed file is
// told and the others still go. Links to folders are not followed (a link back up would never end).
int PutFolder(ToolSession& session, const Target& target, const std::string& local)
{
    std::error_code error;
    std::filesystem::path base = PathOf(local).lexically_normal();
    if (!std::filesystem::is_directory(base, error))
        throw CommandError{"'" + local + "' is not a folder", ExitCode::ReadError};
    std::string remote = Utf8(target.path);
    if (!remote.empty() && remote.back() != '/')
        remote += '/';
    std::vector<std::string> failed;
    size_t files = 0;
    std::deque<std::filesystem::path> folders{base};
    ProgressBar bar("ftp put-folder", false);
    while (!folders.empty()) {
        std::vector<std::filesystem::directory_entry> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folders.front(), error))
            entries.push_back(entry);
        folders.pop_front();
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries) {
            if (entry.is_directory(error) && !entry.is_symlink(error)) {
                folders.push_back(entry.path());
                continue;
            }
            if (entry.is_directory(error) || !entry.is_regular_file(error))
                continue;
            ++files;
            std::string name = remote + Utf8Of(entry.path().lexically_relative(base).generic_u8string());
            int status = session.Transfer(true, Wide(name), Wide(Utf8Of(entry.path().u8string())), bar);
            if (status != 200) {
                failed.push_back(name);
                std::fprintf(stderr, "nyxweb: ftp put-folder: %s failed (status %d)\n", name.c_str(), status);
            }
        }
    }
    if (!failed.empty())
        throw CommandError{std::to_string(failed.size()) + " of " + std::to_string(files) +
                           " file(s) failed"};
    return 0;
}

int FtpRun(const Arguments& args)
{
    InstallHost();
    const std::string& verb = args.positional[0];
    if (verb != "put" && verb != "get" && verb != "put-folder" && verb != "exists")
        throw UsageError{"ftp needs put, get, put-folder or exists, not '" + verb + "'"};
    std::string local = args.positional.size() > 2 ? args.positional[2] : std::string();
    if (verb != "exists" && local.empty())
        throw UsageError{"ftp " + verb + " needs a local path"};
    Target target = ParseTarget(args.positional[1]);

    if (verb == "exists") {
        bool exists = FTP_FtpFolderExist(target.server, ToolSession::Credential(target.user),
                                         target.user.IsEmpty() ? nullptr : target.password.GetString(),
                                         target.port, target.path);
        std::printf("%s %s\n", Utf8(target.path).c_str(), exists ? "exists" : "does not exist");
        return exists ? 0 : 1;
    }
    ToolSession session(target);
    int status = 200;
    std::optional<CommandError> failure;
    try {
        if (verb == "put-folder") {
            PutFolder(session, target, local);
        } else {
            ProgressBar bar("ftp " + verb, false);
            status = session.Transfer(verb == "put", target.path, Wide(local), bar);
        }
    } catch (const CommandError& e) {
        failure = e;
    }
    if (args.Has("--log"))
        std::fputs(Utf8(session.Log()).c_str(), stdout);
    if (failure)
        throw *failure;
    if (status != 200)
        throw CommandError{"ftp " + verb + " failed (status " + std::to_string(status) + ")"};
    return 0;
}

} // namespace

std::vector<Command> FtpCommands()
{
    return {
        {"ftp",
         "FTP transfers",
         "put|get|put-folder|exists ftp://[USER@]HOST[:PORT]/PATH [LOCAL] [--log]",
         "  put sends LOCAL to PATH, get fetches PATH into LOCAL, put-folder sends the tree LOCAL below "
         "PATH\n"
         "  (each failed file is told, and the others still go), exists tells whether the folder PATH is\n"
         "  there. PATH is %XX-decoded as UTF-8. The password comes from NYXWEB_FTP_PASSWORD or is asked\n"
         "  for, never from the URL.",
         {{"--log", "", "", "print the session's log lines"}, HelpOption()},
         2,
         3,
         &FtpRun},
    };
}

} // namespace NyxTool
