#pragma once
// WinINet: types, constants, errors, and the session, connection and HTTP functions.
#include "wintypes.h"
