// Runs a Windows program of the build to its end (CreateProcessW with pipes), as RunProcess does on
// POSIX; the tool is bin/nyxweb.exe here.
#include "RunProcess.h"

#include <windows.h>

#include <NyxString.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace NyxTest {

namespace {

std::wstring Wide(const std::string& text)
{
    return NyxPlatform::Utf8ToWide(text);
}

// The command line that gives the program back exactly these arguments (the C runtime's rules).
std::wstring QuotedArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// The current environment with `env` entries added or replaced, as CreateProcessW wants it.
std::wstring Environment(const std::vector<std::string>& env)
{
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
            entries.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const auto& e : env) {
        const std::wstring entry = Wide(e);
        const std::wstring name = entry.substr(0, entry.find(L'=') + 1);
        std::erase_if(entries, [&](const std::wstring& old) {
            return _wcsnicmp(old.c_str(), name.c_str(), name.size()) == 0;
        });
        entries.push_back(entry);
    }
    std::wstring block;
    for (const auto& e : entries)
        block += e + L'\0';
    return block + L'\0';
}

struct Pipe {
    HANDLE read = nullptr, write = nullptr;
    explicit Pipe(bool childReads)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&read, &write, &inherit, 0))
            throw std::runtime_error("CreatePipe failed");
        SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
    }
    ~Pipe()
    {
        Close(read);
        Close(write);
    }
    static void Close(HANDLE& h)
    {
        if (h)
            CloseHandle(h);
        h = nullptr;
    }
};

// Moves what the pipe holds now into `into`; false once the pipe is broken (every writer gone).
bool TakeAvailable(HANDLE from, std::string& into)
{
    DWORD available = 0;
    if (!PeekNamedPipe(from, nullptr, 0, nullptr, &available, nullptr))
        return false;
    char buf[65536];
    while (available > 0) {
        DWORD n = 0;
        if (!ReadFile(from, buf, available < sizeof buf ? available : sizeof buf, &n, nullptr) || n == 0)
            return false;
        into.append(buf, n);
        available -= n;
    }
    return true;
}

// Collects the program's output until it has ended and its pipes hold nothing more. The end of the
// process decides, not the end of the pipes: a process the program caused to start (Wine starts its
// desktop process, explorer.exe, on a program's first window) can inherit the pipes' write ends and
// keep them open long after the program is gone.
void Collect(HANDLE process, HANDLE out, HANDLE err, ProcessResult& result)
{
    bool outOpen = true, errOpen = true;
    for (;;) {
        const bool ended = WaitForSingleObject(process, 10) == WAIT_OBJECT_0;
        outOpen = outOpen && TakeAvailable(out, result.out);
        errOpen = errOpen && TakeAvailable(err, result.err);
        if (ended || (!outOpen && !errOpen)) {
            if (ended) {
                // What the program wrote before it ended is in the pipes by now.
                if (outOpen)
                    TakeAvailable(out, result.out);
                if (errOpen)
                    TakeAvailable(err, result.err);
                return;
            }
            WaitForSingleObject(process, INFINITE);
        }
    }
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env)
{
    Pipe in(true), out(false), err(false);
    std::wstring commandLine;
    for (const auto& a : argv)
        commandLine += (commandLine.empty() ? L"" : L" ") + QuotedArgument(Wide(a));
    std::wstring environment = Environment(env);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read;
    startup.hStdOutput = out.write;
    startup.hStdError = err.write;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(Wide(argv[0]).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        throw std::runtime_error("CreateProcessW failed for " + argv[0] + " (error " + std::to_string(error) +
                                 ")");
    }
    CloseHandle(process.hThread);
    Pipe::Close(in.read);
    Pipe::Close(out.write);
    Pipe::Close(err.write);
    ProcessResult result;
    std::thread feeder([&] {
        DWORD written = 0;
        for (size_t at = 0; at < input.size(); at += written)
            if (!WriteFile(in.write, input.data() + at, static_cast<DWORD>(input.size() - at), &written,
                           nullptr))
                break;
        Pipe::Close(in.write);
    });
    Collect(process.hProcess, out.read, err.read, result);
    // (The inputs of the tests fit in the pipe's buffer, so the feeder is done even when the program
    // ended without reading them.)
    feeder.join();
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    result.exitCode = static_cast<int>(code);
    return result;
}

std::string ToolPath()
{
    return std::string(NYX_BINARY_DIR) + "/bin/nyxweb.exe";
}

} // namespace NyxTest
