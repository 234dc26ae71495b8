// nyxweb: a command-line host of the NyxWeb library.
#include "CommandLine.h"
#include "Help.h"
#include "Terminal.h"

#include <NyxWeb.h>

#include <cstdio>
#include <cstring>

namespace {

int Status(NyxTool::ExitCode code)
{
    return static_cast<int>(code);
}

// Needs argc of at least 2, since the words start after the command name. Help is looked for
// before parsing, so it works even when required arguments are missing or wrong.
int Run(const NyxTool::Command& command, int argc, char** argv)
{
    std::vector<std::string> words(argv + 2, argv + argc);
    for (const auto& word : words) {
        // Words after "--" are plain arguments: "ws -- -h" does not print the help.
        if (word == "--")
            break;
        if (word == "--help" || word == "-h") {
            NyxTool::PrintCommandHelp(command, stdout);
            return 0;
        }
    }
    try {
        return command.run(NyxTool::Parse(command, words));
    } catch (const NyxTool::UsageError& e) {
        std::fprintf(stderr, "nyxweb: %s\n", e.text.c_str());
        return Status(NyxTool::ExitCode::Usage);
    } catch (const NyxTool::CommandError& e) {
        std::fprintf(stderr, "nyxweb: %s\n", e.text.c_str());
        // A CommandError brings its own exit status, while every UsageError ends with the same
        // one.
        return Status(e.code);
    }
}

// Shared by "help", "--help" and "-h": alone they print the overview, and with a name, as in "help
// ws", that command's help.
int Help(int argc, char** argv)
{
    if (argc < 3) {
        NyxTool::PrintOverview(stdout);
        return 0;
    }
    if (const NyxTool::Command* command = NyxTool::FindCommand(argv[2])) {
        NyxTool::PrintCommandHelp(*command, stdout);
        return 0;
    }
    std::fprintf(stderr, "nyxweb: no command '%s' (try 'nyxweb help')\n", argv[2]);
    return Status(NyxTool::ExitCode::Usage);
}

} // namespace

int main(int argc, char** argv)
{
    NyxTool::PrepareProcess(argc, argv);
    // Without a command the overview goes to standard error with a usage status, whereas asking
    // for help prints it on standard output and succeeds.
    if (argc < 2) {
        NyxTool::PrintOverview(stderr);
        return Status(NyxTool::ExitCode::Usage);
    }
    if (std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0 ||
        std::strcmp(argv[1], "-h") == 0)
        return Help(argc, argv);
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("nyxweb %s\n", NYXWEB_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "--man-page") == 0) {
        NyxTool::PrintManPage(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--bash-completion") == 0) {
        NyxTool::PrintBashCompletion(stdout);
        return 0;
    }
    // Checked only here, so the help, version, man page and completion above work even when the
    // library did not start.
    if (!NyxWeb::IsLibraryInitialized()) {
        std::fprintf(stderr, "nyxweb: the library did not start\n");
        return Status(NyxTool::ExitCode::Failed);
    }
    if (const NyxTool::Command* command = NyxTool::FindCommand(argv[1]))
        return Run(*command, argc, argv);
    std::fprintf(stderr, "nyxweb: unknown command '%s' (try 'nyxweb help')\n", argv[1]);
    return Status(NyxTool::ExitCode::Usage);
}
