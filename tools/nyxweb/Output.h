#pragma once
// Shared pieces of the sub-commands: text conversion, numbers, and writing a response out.
#include <HttpResponse.h>

#include <cstdio>
#include <string>

namespace NyxTool {

NyxStringT<wchar_t> Wide(const std::string& utf8);
std::string Utf8(const NyxStringT<wchar_t>& text);

// A number option's value; throws UsageError naming the option when it is not one.
long long Number(const std::string& option, const std::string& text);
// --timeout SECONDS (0 leaves the platform's own) and --lang ID (decimal or 0x hex).
NyxUtils::TimeDelta Timeout(const std::string& seconds);
unsigned short Language(const std::string& id);

// "HTTP <code> <text>" and every header, as the server sent them.
void PrintHead(const NyxWeb::Http::Response& response, std::FILE* out);
// The body, read through a response stream (never held whole in memory), to `out`.
void CopyBody(const NyxWeb::Http::Response& response, std::FILE* out);
// The exit status of an exchange: 0 for a successful status, else 1 with the one-line reason.
int Outcome(const NyxWeb::Http::Response& response);

} // namespace NyxTool
