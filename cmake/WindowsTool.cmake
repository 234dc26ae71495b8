# The nyxweb tool in the Windows build. Two pieces of its host code are written for POSIX, and get
# stand-ins here until the tool has Windows counterparts of its own:
# - it reads secrets through termios, which the Windows console lacks: a small termios over the
#   console's echo mode (all it uses: tcgetattr, tcsetattr and the ECHO flag);
# - it answers 401 challenges through WinPort's error-dialog hook. The platform has no such hook: its
#   InternetErrorDlg asks the user itself, so installing a handler does nothing here;
# - it catches Ctrl-C through sigaction: the C runtime's signal() does the same for one handler.
set(nyx_tool_compat ${CMAKE_BINARY_DIR}/windows-deps/tool-compat)
file(CONFIGURE OUTPUT ${nyx_tool_compat}/termios.h CONTENT [[
#pragma once
#include <io.h>
#include <windows.h>

typedef unsigned int tcflag_t;
struct termios {
    tcflag_t c_lflag;
};
#define ECHO 0x8u
#define TCSAFLUSH 2

inline HANDLE NyxConsoleOf(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

inline int tcgetattr(int fd, termios* state)
{
    DWORD mode = 0;
    if (!GetConsoleMode(NyxConsoleOf(fd), &mode))
        return -1;
    state->c_lflag = (mode & ENABLE_ECHO_INPUT) ? ECHO : 0u;
    return 0;
}

inline int tcsetattr(int fd, int, const termios* state)
{
    DWORD mode = 0;
    if (!GetConsoleMode(NyxConsoleOf(fd), &mode))
        return -1;
    mode = (state->c_lflag & ECHO) ? (mode | ENABLE_ECHO_INPUT) : (mode & ~DWORD(ENABLE_ECHO_INPUT));
    return SetConsoleMode(NyxConsoleOf(fd), mode) ? 0 : -1;
}
]])
file(CONFIGURE OUTPUT ${nyx_tool_compat}/wininet.h CONTENT [[
#pragma once
#include_next <wininet.h>

typedef DWORD(CALLBACK* WINPORT_INTERNET_ERROR_DLG_HANDLER)(HWND, HINTERNET, DWORD, DWORD, LPVOID*);
inline WINPORT_INTERNET_ERROR_DLG_HANDLER WinPortSetInternetErrorDlgHandler(WINPORT_INTERNET_ERROR_DLG_HANDLER)
{
    return nullptr;
}
]])
file(CONFIGURE OUTPUT ${nyx_tool_compat}/signal.h CONTENT [[
#pragma once
#include_next <signal.h>

typedef unsigned long sigset_t;
struct sigaction {
    void (*sa_handler)(int);
    sigset_t sa_mask;
    int sa_flags;
};
inline int sigemptyset(sigset_t* set)
{
    *set = 0;
    return 0;
}
inline int sigaction(int number, const struct sigaction* action, struct sigaction* previous)
{
    const auto before = signal(number, action->sa_handler);
    if (previous)
        previous->sa_handler = before;
    return before == SIG_ERR ? -1 : 0;
}
]])
target_include_directories(nyxweb PRIVATE ${nyx_tool_compat})
