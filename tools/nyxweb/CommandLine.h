#pragma once
// The tool's command-line model: sub-commands with their options, parsed by one small parser.
#include <map>
#include <string>
#include <vector>

namespace NyxTool {

struct OptionSpec {
    std::string name;   // "--header", "-o"
    bool takesValue;    // else a flag
    std::string alias;  // another spelling, may be empty
};

struct Arguments {
    std::vector<std::string> positional;
    std::multimap<std::string, std::string> options; // by the option's main name

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    // The last value given, or `fallback`.
    std::string Get(const std::string& name, const std::string& fallback = {}) const;
    std::vector<std::string> All(const std::string& name) const;
};

// A failure the user caused (bad option, bad value): reported in one line, exit status 2.
struct UsageError {
    std::string text;
};
// Any other failure: reported in one line, exit status 1.
struct CommandError {
    std::string text;
};

struct Command {
    const char* name;
    const char* summary;
    const char* usage; // the whole --help text after the first line
    std::vector<OptionSpec> options;
    size_t minPositional;
    size_t maxPositional;
    int (*run)(const Arguments&);
};

// Throws UsageError.
Arguments Parse(const Command& command, const std::vector<std::string>& words);

const std::vector<Command>& Commands();

// Commands of each area register here (one list per source file).
std::vector<Command> HttpCommands();
std::vector<Command> ServiceCommands();
std::vector<Command> WebSocketCommands();
std::vector<Command> UpdateCommands();
std::vector<Command> FtpCommands();

} // namespace NyxTool
