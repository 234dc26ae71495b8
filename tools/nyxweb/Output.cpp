#include "Output.h"

#include "CommandLine.h"

#include <NyxText.h>

#include <vector>

namespace NyxTool {

NyxStringT<wchar_t> Wide(const std::string& utf8) { return NyxStringT<wchar_t>(utf8.c_str()); }

std::string Utf8(const NyxStringT<wchar_t>& text) { return NyxUtils::String::ToStdUtf8(text); }

long long Number(const std::string& option, const std::string& text)
{
    try {
        size_t used = 0;
        long long value = std::stoll(text, &used, 0);
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    throw UsageError{"option '" + option + "' needs a number, not '" + text + "'"};
}

NyxUtils::TimeDelta Timeout(const std::string& seconds)
{
    if (seconds.empty())
        return {};
    long long value = Number("--timeout", seconds);
    if (value < 0)
        throw UsageError{"option '--timeout' cannot be negative"};
    return std::chrono::seconds(value);
}

unsigned short Language(const std::string& id)
{
    if (id.empty())
        return 0x0400;
    long long value = Number("--lang", id);
    if (value < 0 || value > 0xFFFF)
        throw UsageError{"option '--lang' needs a language identifier from 0 to 0xFFFF"};
    return static_cast<unsigned short>(value);
}

void PrintHead(const NyxWeb::Http::Response& response, std::FILE* out)
{
    std::fprintf(out, "HTTP %d %s\n", response.GetStatusCode(), Utf8(response.GetStatusText()).c_str());
    for (const auto& [name, value] : response.GetHeaders())
        std::fprintf(out, "%s: %s\n", Utf8(name).c_str(), Utf8(value).c_str());
}

void CopyBody(const NyxWeb::Http::Response& response, std::FILE* out)
{
    NyxUtils::Stream body = response.GetResponseStream();
    std::vector<char> buffer(64 * 1024);
    for (uint64_t read = 0; body && body.Read(buffer.data(), buffer.size(), read) && read;)
        if (std::fwrite(buffer.data(), 1, read, out) != read)
            throw CommandError{"cannot write the body"};
    if (response.IsFailed())
        throw CommandError{"transfer failed: " + Utf8(response.GetErrorMessage())};
}

int Outcome(const NyxWeb::Http::Response& response)
{
    if (response.IsFailed()) {
        std::string reason = Utf8(response.GetErrorMessage());
        throw CommandError{reason.empty() ? std::string("the request failed") : reason};
    }
    if (response.IsSuccessful())
        return 0;
    std::fprintf(stderr, "nyxweb: HTTP %d %s\n", response.GetStatusCode(), Utf8(response.GetStatusText()).c_str());
    return 1;
}

} // namespace NyxTool
