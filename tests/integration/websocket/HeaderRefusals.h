#pragma once
// Refusals of WinHttpAddRequestHeaders that the client's own checks leave no header to provoke. The
// linker sends the client's calls of WinHttpAddRequestHeaders to a stand-in (HeaderRefusals.cpp),
// which passes every call on to the platform's unless told to refuse it.

namespace NyxTest {

// The next `count` calls fail with ERROR_INVALID_PARAMETER, as for header text the platform refuses.
void RefuseComingHeaderBlocks(int count);

} // namespace NyxTest
