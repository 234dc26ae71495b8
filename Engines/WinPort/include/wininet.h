#pragma once
// WinPort's WinINet: the HTTP service (over libcurl) and the FTP service (our own client).
#include <windows.h>
#include "winport/wininet_http.h"
#include "winport/wininet_ftp.h"
#include "winport/truststore.h"
