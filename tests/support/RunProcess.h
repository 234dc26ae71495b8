#pragma once
// Runs a program to its end with the given standard input, and collects what it wrote.
#include <string>
#include <vector>

namespace NyxTest {

struct ProcessResult {
    int exitCode = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// `env` entries "NAME=value" are added to (or replace in) the current environment.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::vector<std::string>& env = {});

// The built nyxweb tool.
std::string ToolPath();

} // namespace NyxTest
