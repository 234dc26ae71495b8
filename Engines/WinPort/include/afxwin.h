#pragma once
// WinPort's MFC subset: windows and threads on top of afx.h.
#include "afx.h"
