#pragma once
// Refusals of WinHttpAddRequestHeaders that the client's own checks leave no header to provoke. This
// suite's executable holds the library's objects, so its own WinHttpAddRequestHeaders
// (HeaderRefusals.cpp) is the one the client calls; it passes every call on to WinPort's unless told
// to refuse it.

namespace NyxTest {

// The next `count` calls fail with ERROR_INVALID_PARAMETER, as for header text the platform refuses.
void RefuseComingHeaderBlocks(int count);

} // namespace NyxTest
