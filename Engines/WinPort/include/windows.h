#pragma once
// WinPort: the Win32 subset the library and its hosts use, on POSIX.
#include "winport/winbase.h"
#include "winport/wincrt.h"
#include "winport/winerror.h"
#include "winport/wintypes.h"
#include "winport/winuser.h"
