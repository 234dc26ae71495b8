#pragma once
// The URL arithmetic of automatic redirects, over libcurl's RFC 3986 parser.
#include <optional>
#include <string>

namespace WinPort::Internet {

struct UrlOrigin {
    std::string scheme; // lower case
    std::string host;   // lower case
    long port = 0;      // the scheme's default when the URL names none
    bool operator==(const UrlOrigin&) const = default;
};

// `location` (a Location header value, absolute or relative) resolved against `base`; nothing when
// it is not a usable http or https URL. Spaces and bytes beyond ASCII are percent-encoded first.
std::optional<std::string> ResolveRedirect(const std::string& base, const std::string& location);
// Where an absolute http or https URL goes: its origin, and its host as it stands in the URL,
// without IPv6 brackets.
struct UrlTarget {
    UrlOrigin origin;
    std::string host;
};
std::optional<UrlTarget> TargetOf(const std::string& url);

} // namespace WinPort::Internet
