#pragma once
// What a healthy server and a fair scheduler cannot produce on demand on the send channel. The
// linker sends the client's calls of WinHttpWebSocketSend and WinHttpWebSocketShutdown to stand-ins
// (SendChannel.cpp), which pass every call on to the platform's unless told otherwise.
#include <chrono>
#include <set>

namespace NyxTest {

// The coming sends to fail, counted from 1 (e.g. {2}: the next send goes out, the one after fails
// with a connection error).
void FailComingSends(std::set<int> which);

// Each coming send stays in its call for `hold` after the platform's send has returned, as the
// send of a thread that the scheduler paused right after writing would (zero: no hold).
void HoldComingSends(std::chrono::milliseconds hold);

// How many close frames were started (WinHttpWebSocketShutdown) while a send was under way on the
// same handle: WinHTTP takes one send or close at a time.
int ShutdownsBesideASend();

} // namespace NyxTest
