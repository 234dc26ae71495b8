/*
 * Supplies transfers with an Internet handle and a server connection, keeping both open between
 * transfers. OpenInternet comes first, since ConnectOrReuse opens its connection from that handle.
 */
#include "TransferConnection.h"

namespace NyxWeb {

namespace {

// The agent name of every NU and FTP Internet handle.
constexpr wchar_t AgentName[] = L"Morvane2";

// Joins the fields that decide reuse, for example server#21#user#pw; a change in one of them, even
// of case, leads to a new connection.
NyxStringT<wchar_t> KeyOf(const ConnectionTarget& target)
{
    NyxStringT<wchar_t> key;
    key.Format(L"%s#%d#%s#%s", target.server, target.keyPort, target.userName, target.password);
    return key;
}

} // namespace

bool OpenInternet(InternetHandle& internet, INTERNET_STATUS_CALLBACK callback)
{
    if (!internet)
        internet = InternetOpenW(AgentName, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!internet)
        return false;
    // Handles opened from this one inherit its callback, so it is set before a connection is made.
    InternetSetStatusCallbackW(internet, callback);
    return true;
}

bool ConnectOrReuse(HINTERNET internet, InternetHandle& connection, NyxStringT<wchar_t>& connectionKey,
                    const ConnectionTarget& target)
{
    const NyxStringT<wchar_t> key = KeyOf(target);
    if (connection) {
        if (key.Compare(connectionKey, NyxPlatform::CaseSensitive) == 0)
            return true;
        connection.Close();
    }
    connection = InternetConnectW(internet, target.server, target.port, target.loginUserName,
                                  target.loginPassword, target.service, 0, target.context);
    if (!connection)
        return false;
    // Stored only after success. A failed attempt leaves no open connection, so the old key is not
    // consulted next time.
    connectionKey = key;
    return true;
}

} // namespace NyxWeb
