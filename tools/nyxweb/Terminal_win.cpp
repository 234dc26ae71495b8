// The Windows side of Terminal.h.
#ifdef _WIN32
#include "Terminal.h"

#include <shellapi.h>
#include <windows.h>

#include <csignal>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <vector>

namespace NyxTool {

namespace {

std::string Utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

void (*interruptHandler)(int) = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // The handler runs on a thread of its own; a console read waiting for a line ends by itself.
    if (interruptHandler)
        interruptHandler(SIGINT);
    return TRUE;
}

} // namespace

void PrepareProcess(int& argc, char**& argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);

    // The C runtime's argv is in the ANSI code page, which cannot hold every character; the wide
    // command line can.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return;
    static std::vector<std::string> words;
    static std::vector<char*> pointers;
    for (int i = 0; i < count; ++i)
        words.push_back(Utf8(wide[i]));
    LocalFree(wide);
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}

void MakeStdinBinary()
{
    _setmode(_fileno(stdin), _O_BINARY);
}

bool IsTerminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}

std::string ReadTerminalLine(bool echo)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool quiet = !echo && GetConsoleMode(input, &saved);
    if (quiet)
        SetConsoleMode(input, saved & ~DWORD(ENABLE_ECHO_INPUT));
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (quiet) {
        SetConsoleMode(input, saved);
        std::fprintf(stderr, "\n");
    }
    return line;
}

void CatchInterrupt(void (*handler)(int))
{
    interruptHandler = handler;
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

} // namespace NyxTool
#endif
