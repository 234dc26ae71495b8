#pragma once
// WinPort MFC subset: CInternetSession, CFtpConnection, CFtpFileFind.
#include "afxwin.h"
#include <wininet.h>
