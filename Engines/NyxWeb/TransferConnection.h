#pragma once
// The connect-or-reuse step of NU downloads and FTP transfers: one Internet handle per record, kept
// between transfers, and one connection, which serves again while its server, port and credentials
// (its key) stay the same.
#include "InternetHandle.h"

#include <NyxString.h>

namespace NyxWeb {

// What a connection is made to, and its key "server#port#user#password" (the port as given).
struct ConnectionTarget {
    const wchar_t* server;
    INTERNET_PORT port;
    int keyPort;
    const wchar_t* userName;
    const wchar_t* password;
    // As InternetConnectW takes them (null: none).
    const wchar_t* loginUserName;
    const wchar_t* loginPassword;
    DWORD service;
    DWORD_PTR context;
};

// Opens the record's Internet handle unless it is open, then sets the status callback on it (every
// time). False when the handle could not be opened.
bool OpenInternet(InternetHandle& internet, INTERNET_STATUS_CALLBACK callback);

// Keeps the open connection when its key is the target's (an exact comparison), else closes it and
// connects to the target, storing the new key. False when InternetConnectW failed.
bool ConnectOrReuse(HINTERNET internet, InternetHandle& connection, NyxStringT<wchar_t>& connectionKey,
                    const ConnectionTarget& target);

} // namespace NyxWeb
