#pragma once
// Module handles: the program and the pseudo modules that stand for WININET.DLL and WINHTTP.DLL.
#include "MessageTables.h"

#include <optional>

namespace WinPort {

// The message module a handle stands for; none for the program or any other value.
std::optional<MessageModule> MessageModuleOf(HMODULE module);

} // namespace WinPort
