#pragma once
// WinPort WinHTTP: the HTTP upgrade and WebSocket functions (over Boost.Beast).
#include <windows.h>
