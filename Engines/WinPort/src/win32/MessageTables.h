#pragma once
// The English message tables behind FormatMessageW, one source file per module: the system's
// (SystemMessages.cpp), WININET.DLL's (WinInetMessages.cpp) and WINHTTP.DLL's (WinHttpMessages.cpp).
// Texts are stored without the "\r\n" that FormatMessageW adds after each, as a message table does.
#include <windows.h>

#include <span>

namespace WinPort {

struct MessageText {
    DWORD id;
    const wchar_t* text;
};

enum class MessageModule { System, WinInet, WinHttp };

// Each table is sorted by id.
std::span<const MessageText> SystemMessageTable();
std::span<const MessageText> WinInetMessageTable();
std::span<const MessageText> WinHttpMessageTable();

// The text of a message, null when the module has none for the id.
const wchar_t* FindMessageText(MessageModule module, DWORD id);

} // namespace WinPort
