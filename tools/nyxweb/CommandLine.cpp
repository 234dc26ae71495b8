/*
 * Parses the words of a sub-command against its option table and gathers the sub-commands of all
 * areas into one list. FindCommand picks a Command from that list, and Parse files each option
 * under its main name, so Get and All find a value whichever spelling was typed. Mistakes in the
 * words leave Parse as a UsageError.
 */
#include "CommandLine.h"

namespace NyxTool {

std::string Arguments::Get(const std::string& name, const std::string& fallback) const
{
    auto range = options.equal_range(name);
    if (range.first == range.second)
        return fallback;
    // A multimap keeps equal keys in insertion order, so the entry before the range's end is the
    // latest.
    return std::prev(range.second)->second;
}

std::vector<std::string> Arguments::All(const std::string& name) const
{
    std::vector<std::string> values;
    auto range = options.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        values.push_back(it->second);
    return values;
}

namespace {

const OptionSpec* Find(const Command& command, const std::string& word)
{
    for (const auto& option : command.options)
        if (option.name == word || (!option.alias.empty() && option.alias == word))
            return &option;
    return nullptr;
}

} // namespace

Arguments Parse(const Command& command, const std::vector<std::string>& words)
{
    Arguments args;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        // A lone "-" is a positional argument.
        if (word.size() > 1 && word[0] == '-' && word != "--") {
            std::string value;
            bool inlineValue = false;
            // Only words with two dashes are split, at the first '=': "--header=a=b" gives
            // "--header" and "a=b", while "-o=x" is looked up whole.
            if (auto eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
                value = word.substr(eq + 1);
                word = word.substr(0, eq);
                inlineValue = true;
            }
            const OptionSpec* option = Find(command, word);
            if (!option)
                throw UsageError{"unknown option '" + word + "' for '" + command.name + "' (try 'nyxweb " +
                                 command.name + " --help')"};
            if (option->TakesValue() && !inlineValue) {
                if (i + 1 >= words.size())
                    throw UsageError{"option '" + word + "' needs a value"};
                // The next word is taken as it stands, even if it starts with '-'.
                value = words[++i];
            } else if (!option->TakesValue() && inlineValue) {
                throw UsageError{"option '" + word + "' takes no value"};
            }
            // A flag is stored with an empty value, which is enough for Has.
            args.options.emplace(option->name, value);
            continue;
        }
        if (word == "--") {
            args.positional.insert(args.positional.end(), words.begin() + static_cast<long>(i) + 1,
                                   words.end());
            break;
        }
        args.positional.push_back(word);
    }
    if (args.positional.size() < command.minPositional || args.positional.size() > command.maxPositional)
        throw UsageError{std::string("wrong number of arguments for '") + command.name + "' (try 'nyxweb " +
                         command.name + " --help')"};
    return args;
}

const std::vector<Command>& Commands()
{
    // Built on the first call and unchanged afterwards, so the pointers FindCommand returns stay
    // valid.
    static const std::vector<Command> all = [] {
        std::vector<Command> list;
        for (auto part :
             {HttpCommands(), ServiceCommands(), WebSocketCommands(), UpdateCommands(), FtpCommands()})
            list.insert(list.end(), part.begin(), part.end());
        return list;
    }();
    return all;
}

const Command* FindCommand(const std::string& name)
{
    for (const auto& command : Commands())
        if (name == command.name)
            return &command;
    return nullptr;
}

OptionSpec HelpOption()
{
    return {"--help", "", "-h", "print this help and exit"};
}

} // namespace NyxTool
