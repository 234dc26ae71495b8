/*
 * Writes a response's head and body to standard output or a file, and turns failed opens and body
 * writes into CommandErrors. A BodyOutput opens its target when made, takes the body in chunks
 * through Write, and needs Close to learn whether the last buffered bytes got out, since the
 * destructor closes without reporting. Standard output is flushed but not closed.
 */
#include "ResponseOutput.h"

#include "CommandLine.h"
#include "Output.h"
#include "Terminal.h"
#include "WireTrace.h"

#include <cstring>

namespace NyxTool {

void PrintHead(const NyxWeb::Http::Response& response, std::FILE* out)
{
    std::fprintf(out, "%s %d %s\r\n", LastResponseVersion().c_str(), response.GetStatusCode(),
                 Utf8(response.GetStatusText()).c_str());
    for (const auto& [name, value] : response.GetHeaders())
        std::fprintf(out, "%s: %s\r\n", Utf8(name).c_str(), Utf8(value).c_str());
    std::fprintf(out, "\r\n");
    std::fflush(out);
}

BodyOutput::BodyOutput(const std::string& path) : path(path), file(stdout), guardTerminal(path.empty())
{
    if (path.empty() || path == "-")
        return;
    file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw CommandError{"cannot create '" + path + "': " + std::strerror(errno), ExitCode::WriteError};
}

BodyOutput::~BodyOutput()
{
    if (file && file != stdout)
        std::fclose(file);
}

void BodyOutput::Write(const char* data, size_t size)
{
    // As curl does: a NUL in the body means binary, which would garble the terminal.
    if (guardTerminal && IsTerminal(stdout) && std::memchr(data, '\0', size))
        throw CommandError{"the body is binary and standard output is a terminal: use '-o FILE', a pipe, "
                           "or '--output -' to write it here anyway",
                           ExitCode::WriteError};
    // Cleared once the first chunk has passed, so the search for a NUL decides on that chunk
    // alone.
    guardTerminal = false;
    if (std::fwrite(data, 1, size, file) != size)
        throw CommandError{"cannot write " +
                               (file == stdout ? std::string("standard output") : "'" + path + "'"),
                           ExitCode::WriteError};
}

void BodyOutput::Close()
{
    // Taken out of the member first, so that the destructor does not close the file again when the
    // throw below unwinds. Call this once, with no Write after it.
    std::FILE* closing = std::exchange(file, nullptr);
    // Small writes may sit in the stream's buffer, so a full disk can show up only at this flush
    // or close.
    bool ok = closing == stdout ? std::fflush(closing) == 0 : std::fclose(closing) == 0;
    if (!ok)
        throw CommandError{"cannot write " +
                               (closing == stdout ? std::string("standard output") : "'" + path + "'"),
                           ExitCode::WriteError};
}

// The result may be stdout itself, so a caller that closes it must tell the two cases apart.
std::FILE* OpenHeadFile(const std::string& path)
{
    if (path == "-")
        return stdout;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw CommandError{"cannot create '" + path + "': " + std::strerror(errno), ExitCode::WriteError};
    return file;
}

} // namespace NyxTool
