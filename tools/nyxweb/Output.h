#pragma once
// Shared pieces of the sub-commands: text conversion, numbers, and writing a response out.
#include "ExitCode.h"

#include <HttpResponse.h>

#include <cstdio>
#include <string>
#include <utility>

namespace NyxTool {

NyxStringT<wchar_t> Wide(const std::string& utf8);
std::string Utf8(const NyxStringT<wchar_t>& text);

// A decimal number option's value (no octal or hex guessing: "010" is ten); throws UsageError
// naming the option when it is not one.
long long Number(const std::string& option, const std::string& text);
// Seconds as a decimal with an optional fraction ("0.5"), from 1 ms to a year; "0" or empty is none.
NyxUtils::TimeDelta Seconds(const std::string& option, const std::string& text);
// --lang ID: decimal, or hex with an explicit 0x.
unsigned short Language(const std::string& id);

// 'Name: value' as --header takes it; throws UsageError for a line break, NUL or no name.
std::pair<std::string, std::string> ParseHeader(const std::string& header);

// Throws the CommandError of a failed exchange: its one-line reason, the exit status of its class.
[[noreturn]] void FailWith(const NyxWeb::Http::Response& response);

} // namespace NyxTool
