// ws: a WebSocket session from the terminal.
#include "CommandLine.h"

namespace NyxTool {

std::vector<Command> WebSocketCommands() { return {}; }

} // namespace NyxTool
