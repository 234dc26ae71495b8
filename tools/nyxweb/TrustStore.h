#pragma once
// --cacert FILE and --capath DIR: the CA certificates that verify TLS servers, in place of the
// system's. Never a way to turn verification off.
#include "CommandLine.h"

namespace NyxTool {

// Applies the options, when given, for the rest of the run; throws CommandError when they cannot be.
void UseTrustStore(const Arguments& args);

// The two options, for the commands that speak TLS.
std::vector<OptionSpec> TrustOptions();

} // namespace NyxTool
