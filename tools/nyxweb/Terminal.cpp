// The POSIX side of Terminal.h (Terminal_win.cpp is the Windows one).
#ifndef _WIN32
#include "Terminal.h"

#include <csignal>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace NyxTool {

void PrepareProcess(int&, char**&) {}

void MakeStdinBinary() {}

bool IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

std::string ReadTerminalLine(bool echo)
{
    termios saved{};
    const bool quiet = !echo && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios noEcho = saved;
        noEcho.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
    }
    std::string line;
    std::getline(std::cin, line);
    if (quiet) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    return line;
}

void CatchInterrupt(void (*handler)(int))
{
    // Without SA_RESTART, so that a blocked read of standard input returns.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace NyxTool
#endif
