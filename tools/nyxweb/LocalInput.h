#pragma once
// Bodies the user hands the tool: a file's bytes, or standard input's.
#include <string>

namespace NyxTool {

// The whole file ("-": standard input, read in binary); throws CommandError (ReadError).
std::string ReadAll(const std::string& path);

} // namespace NyxTool
