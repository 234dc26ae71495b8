// What the tool says about itself comes from one command table: the overview, each command's help
// (by `help CMD` or `CMD --help`), the man page and the bash completion agree with each other.
#include "TestServer.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using NyxTest::ProcessResult;
using NyxTest::Tool;

namespace {

// A plain substring search. An empty `part` is found in every text, so such a check would pass
// without proving anything.
bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The loop below asks about these names and no others, so a new command is covered by this suite
// once its name stands here.
const std::vector<std::string> CommandNames = {"get",  "head",         "resolve", "post",   "json",
                                               "sign", "stats-upload", "ws",      "update", "ftp"};

} // namespace

TEST(ToolHelp, OverviewHelpManPageAndCompletionTellTheSameCommands)
{
    ProcessResult bare = Tool({});
    EXPECT_EQ(bare.exitCode, 2) << "no command is a usage error";
    EXPECT_TRUE(bare.out.empty());
    EXPECT_TRUE(Has(bare.err, "commands:") && Has(bare.err, "  60  server certificate untrusted"))
        << bare.err;
    // Asked for, the overview goes to standard output; with no command the same bytes went to
    // standard error, hence the comparison across two streams.
    EXPECT_EQ(Tool({"help"}).out, bare.err);
    EXPECT_EQ(Tool({"help", "nonsense"}).exitCode, 2);

    ProcessResult man = Tool({"--man-page"});
    ProcessResult completion = Tool({"--bash-completion"});
    // The man page and the completion script are looked up in the folder that holds the tool's
    // binary.
    std::string built = std::filesystem::path(NyxTest::ToolPath()).parent_path().string();
#ifndef _WIN32
    EXPECT_EQ(NyxTest::ReadFileBytes(built + "/nyxweb.1"), man.out) << "the built man page is the tool's own";
    EXPECT_EQ(NyxTest::ReadFileBytes(built + "/nyxweb.bash"), completion.out);
#endif
    for (const auto& name : CommandNames) {
        ProcessResult byHelp = Tool({"help", name}), byOption = Tool({name, "--help"});
        EXPECT_EQ(byHelp.exitCode, 0) << name;
        EXPECT_EQ(byHelp.out, byOption.out) << name;
        // `rfind` from position 0 can match only at the very start. The space after the name makes
        // it the whole word: a line starting "usage: nyxweb getter " would not pass for "get".
        EXPECT_EQ(byHelp.out.rfind("usage: nyxweb " + name + " ", 0), 0u) << byHelp.out;
        EXPECT_TRUE(Has(byHelp.out, "-h, --help")) << name;
        // `.SS` is the man macro for a subsection heading, so each command needs one of its own.
        EXPECT_TRUE(Has(man.out, ".SS \"" + name + " ")) << name;
        // A branch of a bash `case`, such as "    get)", closed by its line end.
        EXPECT_TRUE(Has(completion.out, "    " + name + ")\n")) << name;
    }
    // Aliases and defaults, as each help lists them.
    const std::vector<std::pair<std::string, std::string>> listed = {
        {"get", "-o, --output FILE"},      {"get", "-H, --header 'NAME: VALUE'"},
        {"get", "-m, --max-time SECONDS"}, {"get", "(default: 0x0400, the user's)"},
        {"post", "-F, --form name=value"}, {"post", "(may repeat)"},
        {"ws", "(default: 1000)"},         {"ws", "(default: 10)"},
        {"update", "-v, --verbose"},       {"resolve", "(default: HEAD)"},
        {"json", "--cacert FILE"},         {"update", "--capath DIR"}};
    for (const auto& [name, text] : listed)
        EXPECT_TRUE(Has(Tool({"help", name}).out, text)) << name << ": " << text;
    // In man source a literal dash is written `\-`, so "-o, --output" has to be looked for in this
    // escaped form.
    EXPECT_TRUE(Has(man.out, "\\-o, \\-\\-output FILE")) << "the man page lists the same options";
}

#ifndef _WIN32
TEST(ToolHelp, BashCompletionOffersCommandsAndEachCommandsOptions)
{
    std::string built = std::filesystem::path(NyxTest::ToolPath()).parent_path().string();
    // Does by hand what an interactive bash does on Tab: sets the words and the index of the one
    // being completed, calls the function and prints the candidates joined by spaces. Words count
    // from 0, so in "nyxweb st" index 1 is "st".
    auto complete = [&](const std::string& words, int current) {
        ProcessResult r = NyxTest::RunProcess({"/bin/bash", "-c",
                                               "source '" + built + "/nyxweb.bash'; COMP_WORDS=(" + words +
                                                   "); COMP_CWORD=" + std::to_string(current) +
                                                   "; _nyxweb; echo \"${COMPREPLY[*]}\""});
        return r.out;
    };
    EXPECT_EQ(complete("nyxweb st", 1), "stats-upload\n");
    // Both options start with "--he"; their order counts too, since the joined line is compared as
    // a whole.
    EXPECT_EQ(complete("nyxweb get --he", 2), "--header --help\n");
    EXPECT_EQ(complete("nyxweb post -F", 2), "-F\n");
    EXPECT_EQ(complete("nyxweb help up", 2), "update\n");
}
#endif
