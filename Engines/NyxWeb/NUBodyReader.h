#pragma once
// Reading an NU download's body into its target: the local file, the interface's file object, or the
// interface's string. The record's status becomes 1 once the body was read to its end and stored.
#include <windows.h>

class CNUGet;

namespace NyxWeb::NU {

// With progress, every chunk posts NU_NOTIFY_PROGRESS with the running percentage (when the length is
// known) and the end posts 100. Without, nothing is posted, except that string mode stops at the
// announced length and posts 100 there.
enum class Progress { Without, With };

// httpCode is the answer's status: only the body of a 200 replaces the local file.
void ReadBody(CNUGet& record, Progress progress, DWORD httpCode);

} // namespace NyxWeb::NU
