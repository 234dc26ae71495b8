#pragma once
// What went over the wire for each request the tool sends: the request head as the platform sent it
// and the response head as it came, printed with curl's "> " and "< " marks on standard error when
// verbose, and the protocol version of the last response for -i.
//
// The library gives its WinINet calls a replaceable seam; the tool puts a forwarder there that
// passes every call through unchanged and reads the heads back after each send.
#include <string>

namespace NyxTool {

// Installs the forwarder for the rest of the run (once; later calls only change `verbose`).
void TraceWire(bool verbose);

// The version of the last response head ("HTTP/1.1"); "HTTP/1.1" before any.
std::string LastResponseVersion();

// One "* " information line on standard error, when verbose.
void TraceNote(const std::string& text);

} // namespace NyxTool
