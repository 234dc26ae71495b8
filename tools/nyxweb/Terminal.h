#pragma once
// The few places where the tool meets its process and terminal differently on POSIX and on Windows:
// the standard streams and arguments, reading a line with or without echo, and Ctrl-C.
#include <cstdio>
#include <string>

namespace NyxTool {

// Called first in main. On Windows standard output and error become binary (bodies and lines go
// out byte for byte, as on POSIX) and the arguments are taken again as UTF-8 from the wide command
// line; on POSIX nothing changes.
void PrepareProcess(int& argc, char**& argv);

// Standard input read byte for byte (Windows would turn CR LF into LF); nothing on POSIX.
void MakeStdinBinary();

// Whether the stream (stdin, stdout or stderr) is a terminal or console.
bool IsTerminal(std::FILE* stream);

// One line of standard input, without its line end; typed without echo when `echo` is false and
// standard input is a terminal.
std::string ReadTerminalLine(bool echo);

// Ctrl-C calls `handler` (with SIGINT) instead of ending the process; a blocked read of standard
// input then ends.
void CatchInterrupt(void (*handler)(int));

} // namespace NyxTool
