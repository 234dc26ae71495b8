/*
 * Finds the text for a module and message id by a binary search, which works only while each table
 * stays sorted by id.
 */
#include "MessageTables.h"

#include <algorithm>

const wchar_t* WinPort::FindMessageText(MessageModule module, DWORD id)
{
    const std::span<const MessageText> table = module == MessageModule::System    ? SystemMessageTable()
                                               : module == MessageModule::WinInet ? WinInetMessageTable()
                                                                                  : WinHttpMessageTable();
    const auto found =
        std::lower_bound(table.begin(), table.end(), id,
                         [](const MessageText& entry, DWORD value) { return entry.id < value; });
    // An id in a gap lands on the next higher entry: 12003 in the WinHTTP table reaches 12004 and
    // gives null.
    return found != table.end() && found->id == id ? found->text : nullptr;
}
