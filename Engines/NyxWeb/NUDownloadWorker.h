#pragma once
// The worker thread of an NU download: it connects (reusing the session's connection while server
// and credentials stay the same), sends a GET that is conditional when the local file's time is
// known, lets the user authenticate, decides whether the content is newer, asks the interface's
// question, reads the body, and tells the interface how it ended.
#include <windows.h>

class CNUGet;

namespace NyxWeb::NU {

// The thread procedure (MFC's AFX_THREADPROC shape); the argument is a record on which the starter
// took a reference for the worker. Returns the download's status.
UINT WorkerProcedure(LPVOID record);

} // namespace NyxWeb::NU
