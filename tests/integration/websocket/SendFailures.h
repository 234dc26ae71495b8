#pragma once
// Failures of WinHttpWebSocketSend that a healthy server cannot produce on demand. This suite's
// executable holds the library's objects, so its own WinHttpWebSocketSend (SendFailures.cpp) is the
// one the client calls; it passes every call on to WinPort's unless told to fail it.
#include <set>

namespace NyxTest {

// The coming sends to fail, counted from 1 (e.g. {2}: the next send goes out, the one after fails
// with a connection error).
void FailComingSends(std::set<int> which);

} // namespace NyxTest
