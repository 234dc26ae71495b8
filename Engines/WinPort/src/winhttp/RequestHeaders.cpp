/*
 * Merges header fields into a request's list under WinHTTP's modifiers. AddHeaderFields hands the
 * fields to AddField one by one on the same list, so a field just added counts as already there
 * for the next.
 */
#include "RequestHeaders.h"

#include "wininet/ResponseHead.h"

#include <algorithm>

namespace WinPort::WinHttp {
namespace {

DWORD AddField(HeaderFields& list, const std::pair<std::string, std::string>& field, DWORD modifiers)
{
    auto existing = std::find_if(list.begin(), list.end(), [&](const auto& item) {
        return Internet::EqualsNoCase(item.first, field.first);
    });
    bool found = existing != list.end();
    if (modifiers & WINHTTP_ADDREQ_FLAG_REPLACE) {
        if (!found) {
            if (!(modifiers & WINHTTP_ADDREQ_FLAG_ADD))
                return ERROR_WINHTTP_HEADER_NOT_FOUND;
            // An empty value means removal, so with nothing to remove it succeeds and adds
            // nothing.
            if (!field.second.empty())
                list.push_back(field);
        } else if (field.second.empty()) {
            list.erase(existing);
        } else {
            existing->second = field.second;
        }
        return ERROR_SUCCESS;
    }
    if ((modifiers & WINHTTP_ADDREQ_FLAG_ADD_IF_NEW) && found)
        return ERROR_WINHTTP_HEADER_ALREADY_EXISTS;
    bool comma = modifiers & WINHTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA;
    bool semicolon = modifiers & WINHTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON;
    if (found && (comma || semicolon)) {
        // "a" coalesced with "b" becomes "a, b"; comma wins when both flags are set.
        existing->second += comma ? ", " : "; ";
        existing->second += field.second;
        return ERROR_SUCCESS;
    }
    list.push_back(field);
    return ERROR_SUCCESS;
}

} // namespace

DWORD AddHeaderFields(HeaderFields& list, const HeaderFields& fields, DWORD modifiers)
{
    DWORD result = ERROR_SUCCESS;
    // A refused field does not stop the others or undo earlier ones; the last error is returned.
    for (const auto& field : fields)
        if (DWORD error = AddField(list, field, modifiers); error != ERROR_SUCCESS)
            result = error;
    return result;
}

} // namespace WinPort::WinHttp
