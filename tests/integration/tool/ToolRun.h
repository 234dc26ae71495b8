#pragma once
// Runs the built nyxweb tool for the tool suites.
#include "RunProcess.h"

#include <string>
#include <vector>

namespace NyxTest {

inline ProcessResult Tool(std::vector<std::string> args, const std::string& input = {},
                          std::vector<std::string> env = {})
{
    args.insert(args.begin(), ToolPath());
    return RunProcess(args, input, env);
}

// The tool with its standard output on a pseudo-terminal (util-linux's script), for what it does
// differently there; standard error is mixed into `out`.
inline ProcessResult ToolOnTerminal(const std::vector<std::string>& args)
{
    std::string command = "'" + ToolPath() + "'";
    for (const auto& arg : args)
        command += " '" + arg + "'";
    return RunProcess({"/usr/bin/script", "-qec", command, "/dev/null"});
}

inline bool OneLine(const std::string& text)
{
    return !text.empty() && text.find('\n') == text.size() - 1;
}

} // namespace NyxTest
