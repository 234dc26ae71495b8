/*
 * Prints the tool's help as plain text, a man page and a bash completion script. The command and
 * exit-code rows come from Commands() and ExitCodeTable(), so a change to those tables reaches the
 * output without an edit here, while the "help" and "--version" entries and the environment
 * section are literals to be kept in step by hand. Option texts are put together by two shared
 * helpers, so the plain help and the man page show the same wording; the man page also passes them
 * through roff escaping. No state is kept between calls.
 */
#include "Help.h"

#include <string>

namespace NyxTool {

namespace {

// The shorter spelling comes first, whichever of the two fields holds it: name "--header" with
// alias "-H" and name "-i" with alias "--include" give "-H, --header 'NAME: VALUE'" and "-i,
// --include". With no alias the name stands alone.
std::string Spelling(const OptionSpec& option)
{
    std::string text = option.alias.empty() ? option.name : option.alias + ", " + option.name;
    if (option.alias.size() > option.name.size())
        text = option.name + ", " + option.alias;
    if (option.TakesValue())
        text += " " + option.valueName;
    return text;
}

std::string HelpLine(const OptionSpec& option)
{
    return option.help + (option.repeatable ? " (may repeat)" : "");
}

// Man-page text: backslashes and leading dots or quotes must not be read as requests.
std::string Roff(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Escapes are appended to a separate string in one pass, so the backslashes added here are
        // not escaped again.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // Roff reads a dot or quote as a request only at the start of a line, so the zero-width \&
    // goes in front: ".a-b" becomes "\&.a\-b".
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

void PrintRoffLines(const char* text, std::FILE* out)
{
    std::string all(text);
    // Splits before escaping because Roff guards only the first character it is given. A final
    // newline adds no empty line, since start then equals the size and the loop ends.
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        // Roff breaks the line at leading spaces, so the indentation meant for the terminal goes.
        // For a line of spaces alone the search gives npos and erase empties it.
        line.erase(0, line.find_first_not_of(' '));
        std::fprintf(out, "%s\n", Roff(line).c_str());
        start = end + 1;
    }
}

} // namespace

void PrintOverview(std::FILE* out)
{
    std::fprintf(
        out, "usage: nyxweb <command> [options]   (nyxweb help <command> for one command)\n\ncommands:\n");
    for (const auto& command : Commands())
        std::fprintf(out, "  %-14s %s\n", command.name, command.summary);
    std::fprintf(out, "  %-14s %s\n  %-14s %s\n", "help [COMMAND]", "this text, or one command's help",
                 "--version", "print the version");
    std::fprintf(out, "\nexit status (the same for every command):\n");
    for (const auto& row : ExitCodeTable())
        std::fprintf(out, "  %3d  %s\n", static_cast<int>(row.code), row.meaning);
}

void PrintCommandHelp(const Command& command, std::FILE* out)
{
    std::fprintf(out, "usage: nyxweb %s %s\n%s\n\noptions:\n", command.name, command.synopsis,
                 command.description);
    // The column is a minimum width: "-H, --header 'NAME: VALUE'" fills its 26 characters exactly,
    // and a longer spelling pushes its help text to the right.
    for (const auto& option : command.options)
        std::fprintf(out, "  %-26s %s\n", Spelling(option).c_str(), HelpLine(option).c_str());
    std::fprintf(out, "\nexit status: see 'nyxweb help'\n");
}

void PrintManPage(std::FILE* out)
{
    std::fprintf(out, ".TH NYXWEB 1 \"\" \"nyxweb %s\" \"User Commands\"\n", NYXWEB_VERSION);
    std::fprintf(out, ".SH NAME\nnyxweb \\- a command-line host of the NyxWeb library\n");
    std::fprintf(out, ".SH SYNOPSIS\n.B nyxweb\n.I command\n[\\fIoptions\\fR]\n");
    std::fprintf(out, ".SH COMMANDS\n");
    for (const auto& command : Commands()) {
        std::fprintf(out, ".SS \"%s %s\"\n", command.name, Roff(command.synopsis).c_str());
        PrintRoffLines(command.description, out);
        for (const auto& option : command.options) {
            std::fprintf(out, ".TP\n.B %s\n%s\n", Roff(Spelling(option)).c_str(),
                         Roff(HelpLine(option)).c_str());
        }
    }
    std::fprintf(out, ".SH \"EXIT STATUS\"\nThe same for every command.\n");
    for (const auto& row : ExitCodeTable())
        std::fprintf(out, ".TP\n.B %d\n%s\n", static_cast<int>(row.code), Roff(row.meaning).c_str());
    // These literals do not pass through Roff, so their hyphens are escaped by hand.
    std::fprintf(out, ".SH ENVIRONMENT\n.TP\n.B NYXWEB_PASSWORD\nthe password for \\-\\-user\n"
                      ".TP\n.B NYXWEB_FTP_PASSWORD\nthe password of an ftp:// user\n"
                      ".TP\n.B NYXWEB_SIGNING_SECRET\nthe secret of sign\n");
}

void PrintBashCompletion(std::FILE* out)
{
    std::fprintf(out, "# bash completion for nyxweb, made by 'nyxweb --bash-completion'\n_nyxweb()\n{\n"
                      "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                      "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n        COMPREPLY=($(compgen -W \"");
    // The space after each name also separates the last one from the "help" that follows.
    for (const auto& command : Commands())
        std::fprintf(out, "%s ", command.name);
    std::fprintf(out,
                 "help --version\" -- \"$cur\"))\n        return\n    fi\n    case ${COMP_WORDS[1]} in\n");
    for (const auto& command : Commands()) {
        std::string values, all;
        for (const auto& option : command.options) {
            for (const std::string& spelling : {option.name, option.alias}) {
                if (spelling.empty())
                    continue;
                all += spelling + " ";
                // Builds a shell case pattern such as "-o|--output" from the options that take a
                // value.
                if (option.TakesValue())
                    values += (values.empty() ? "" : "|") + spelling;
            }
        }
        std::fprintf(out, "    %s)\n", command.name);
        // Without such options the pattern would be empty, which is a syntax error in a bash case.
        if (!values.empty())
            std::fprintf(out,
                         "        case $prev in %s) COMPREPLY=($(compgen -f -- \"$cur\")); return ;; esac\n",
                         values.c_str());
        std::fprintf(out, "        COMPREPLY=($(compgen -W \"%s\" -- \"$cur\"))\n        ;;\n", all.c_str());
    }
    std::fprintf(out, "    help)\n        COMPREPLY=($(compgen -W \"");
    for (const auto& command : Commands())
        std::fprintf(out, "%s ", command.name);
    // With "-o default" bash falls back to file names when the function offers no match.
    std::fprintf(out, "\" -- \"$cur\"))\n        ;;\n    esac\n}\ncomplete -o default -F _nyxweb nyxweb\n");
}

} // namespace NyxTool
