#pragma once
// Everything the tool says about itself, all made from the one command table: the overview, each
// command's help, the man page and the bash completion.
#include "CommandLine.h"

#include <cstdio>

namespace NyxTool {

void PrintOverview(std::FILE* out);
void PrintCommandHelp(const Command& command, std::FILE* out);
void PrintManPage(std::FILE* out);
void PrintBashCompletion(std::FILE* out);

} // namespace NyxTool
