#pragma once
// WinINet: the FTP functions.
#include "wininet_http.h"
