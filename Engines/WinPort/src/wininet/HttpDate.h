#pragma once
// HTTP dates (RFC 9110: the IMF-fixdate, the obsolete RFC 850 form and asctime's form) as the
// SYSTEMTIME HttpQueryInfoW gives for HTTP_QUERY_FLAG_SYSTEMTIME.
#include <windows.h>

#include <optional>
#include <string_view>

namespace WinPort::Internet {

// The time in UTC, with its day of the week; nothing for text that is no HTTP date.
std::optional<SYSTEMTIME> ParseHttpDate(std::string_view text);

} // namespace WinPort::Internet
