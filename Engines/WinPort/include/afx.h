#pragma once
// WinPort's MFC subset: objects, exceptions, files, time, threads, extension modules.
#include <windows.h>

#ifndef AFXAPI
#define AFXAPI
#endif

// The record an extension module keeps about itself.
struct AFX_EXTENSION_MODULE {
    BOOL bInitialized;
    HMODULE hModule;
    HMODULE hResource;
};

BOOL AFXAPI AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module);
void AFXAPI AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all = FALSE);
