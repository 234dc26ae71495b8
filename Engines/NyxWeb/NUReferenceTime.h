#pragma once
// The times of a conditional NU download, as seconds since 1970-01-01 UTC: the local file's last
// write (the reference) and the server's Last-Modified. Both go through local wall-clock fields and
// the runtime's local-time conversion, so the two are compared on the same footing.
#include <windows.h>

#include <NyxString.h>
#include <NyxTime.h>

#include <cstdint>
#include <optional>

namespace NyxWeb::NU {

// Local wall-clock fields to seconds (daylight saving decided by the runtime); sub-second parts are
// dropped. Nothing for fields the runtime cannot convert or a time before 1970: such a file is
// fetched unconditionally.
std::optional<int64_t> LocalFieldsToSeconds(const SYSTEMTIME& local);
// The reference time of a local file's last-write time.
std::optional<int64_t> FileReferenceTime(const NyxUtils::Time& lastWrite);
// The seconds of a Last-Modified header given in UTC.
std::optional<int64_t> LastModifiedSeconds(const SYSTEMTIME& utc);
// "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n" for the time, with the English day and month
// names whatever the process's locale; empty for a time that cannot be shown.
NyxStringT<wchar_t> IfModifiedSinceHeader(int64_t seconds);
// The current time in seconds (the reference of an unconditional download).
int64_t CurrentSeconds();

} // namespace NyxWeb::NU
