#pragma once
// The tool's command-line model: sub-commands with their options, parsed by one small parser. The
// same table prints every --help, the man page and the shell completion, so they cannot drift.
#include "ExitCode.h"

#include <map>
#include <string>
#include <vector>

namespace NyxTool {

struct OptionSpec {
    std::string name;      // "--header", "-o"
    std::string valueName; // "FILE"; empty for a flag
    std::string alias;     // another spelling, may be empty
    std::string help;      // one line, with its default where it has one
    bool repeatable = false;

    bool TakesValue() const { return !valueName.empty(); }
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
// Any other failure: reported in one line, with the exit status of its class.
struct CommandError {
    std::string text;
    ExitCode code = ExitCode::Failed;
};

struct Command {
    const char* name;
    const char* summary;
    const char* synopsis;    // the arguments after the command's name
    const char* description; // what it does, a few lines
    std::vector<OptionSpec> options;
    size_t minPositional;
    size_t maxPositional;
    int (*run)(const Arguments&);
};

// Throws UsageError.
Arguments Parse(const Command& command, const std::vector<std::string>& words);

const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);

// Commands of each area register here (one list per source file).
std::vector<Command> HttpCommands();
std::vector<Command> ServiceCommands();
std::vector<Command> WebSocketCommands();
std::vector<Command> UpdateCommands();
std::vector<Command> FtpCommands();

// The options every command has (--help).
OptionSpec HelpOption();

} // namespace NyxTool
