#pragma once
// Failures of WinHttpWebSocketSend that a healthy server cannot produce on demand. The linker sends
// the client's calls of WinHttpWebSocketSend to a stand-in (SendFailures.cpp), which passes every
// call on to the platform's unless told to fail it.
#include <set>

namespace NyxTest {

// The coming sends to fail, counted from 1 (e.g. {2}: the next send goes out, the one after fails
// with a connection error).
void FailComingSends(std::set<int> which);

} // namespace NyxTest
