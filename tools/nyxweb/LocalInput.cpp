/*
 * Reads one whole input, a named file or standard input, into a string of raw bytes, and throws
 * the tool's read error when it cannot be opened or read to its end.
 */
#include "LocalInput.h"

#include "CommandLine.h"
#include "Terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace NyxTool {

std::string ReadAll(const std::string& path)
{
    bool fromStdin = path == "-";
    if (fromStdin)
        MakeStdinBinary();
    std::FILE* file = fromStdin ? stdin : std::fopen(path.c_str(), "rb");
    std::string name = fromStdin ? "standard input" : "'" + path + "'";
    if (!file)
        throw CommandError{"cannot read " + name + ": " + std::strerror(errno), ExitCode::ReadError};
    std::string data;
    char buffer[64 * 1024];
    for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        data.append(buffer, read);
    // fread returns 0 both at the end and on an error, so the stream's flag decides, and it must
    // be asked before fclose ends the stream.
    bool failed = std::ferror(file) != 0;
    if (!fromStdin)
        std::fclose(file);
    if (failed)
        throw CommandError{"cannot read " + name, ExitCode::ReadError};
    return data;
}

} // namespace NyxTool
