// SystemIO::URL over Boost.URL (RFC 3986 parsing and reference resolution).
#include "NyxUrl.h"

#include <boost/url.hpp>

#include <optional>
#include <string>

namespace SystemIO {

namespace {

namespace urls = boost::urls;

NyxStringT<wchar_t> Wide(urls::string_view text)
{
    return NyxPlatform::Utf8ToWide({text.data(), text.size()});
}

void PutEscape(std::string& out, unsigned char byte)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0x0F]);
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text with the bytes that no part of a URL may hold percent-encoded: controls, space, non-ASCII
// bytes, the characters RFC 3986 excludes and a '%' that does not start an escape. Delimiters stay,
// so the structure of the URL is what its author wrote.
std::string EscapeForbidden(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        bool stray = byte == '%' && !(i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]));
        if (byte <= 0x20 || byte >= 0x7F ||
            std::string_view("\"<>\\^`{|}").find(char(byte)) != std::string_view::npos || stray)
            PutEscape(out, byte);
        else
            out.push_back(static_cast<char>(byte));
    }
    return out;
}

bool IsUnreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// A URL and the zone of its IPv6 host ("%25eth0" as written, RFC 6874), which Boost.URL does not
// read: the zone is taken out before parsing and put back where the host is handed out.
struct ParsedUrl {
    urls::url url;
    std::string zone;
};

// Where the zone of an IPv6 literal starts and ends in `text` (npos when there is none). It must be
// "%25" and at least one unreserved or percent-encoded character, right before the ']'.
std::pair<size_t, size_t> FindZone(const std::string& text)
{
    constexpr std::pair<size_t, size_t> none{std::string::npos, std::string::npos};
    size_t slashes = text.find("//");
    if (slashes == std::string::npos || text.find_first_of("/?#") < slashes)
        return none;
    size_t end = text.find_first_of("/?#", slashes + 2);
    size_t open = text.find('[', slashes + 2);
    size_t close = text.find(']', slashes + 2);
    if (open >= end || close >= end || close < open)
        return none;
    size_t percent = text.find('%', open);
    if (percent >= close)
        return none;
    if (text.compare(percent, 3, "%25") != 0 || percent + 3 == close)
        return {percent, percent}; // an empty zone span that leaves the text unparsable
    for (size_t i = percent + 3; i < close; ++i)
        if (!IsUnreserved(static_cast<unsigned char>(text[i])) &&
            !(text[i] == '%' && i + 2 < close && IsHex(text[i + 1]) && IsHex(text[i + 2])))
            return {percent, percent};
    return {percent, close};
}

// Parses a URL whose IPv6 zone, if it had one, has been taken out into `zone`.
std::optional<ParsedUrl> ParseWithZone(const std::string& candidate, bool absolute, std::string zone)
{
    auto parsed = absolute ? urls::parse_uri(candidate) : urls::parse_uri_reference(candidate);
    if (!parsed)
        return std::nullopt;
    return ParsedUrl{urls::url(*parsed), std::move(zone)};
}

// Parses the UTF-8 text as a URL (absolute only, or any reference) with its IPv6 zone taken out.
std::optional<ParsedUrl> ParseZoned(const std::string& text, bool absolute)
{
    const auto [from, to] = FindZone(text);
    if (from == std::string::npos)
        return ParseWithZone(text, absolute, {});
    std::string unzoned = text;
    unzoned.erase(from, to - from);
    return ParseWithZone(unzoned, absolute, text.substr(from, to - from));
}

// Parses wide text as a URL (absolute only, or any reference), leniently as described in NyxUrl.h:
// as written first, and only when that fails with the forbidden bytes escaped.
std::optional<ParsedUrl> ParseLenient(NyxStringViewT<wchar_t> text, bool absolute)
{
    NyxStringT<wchar_t> trimmed(text);
    trimmed.Trim();
    std::string utf8 = NyxPlatform::WideToUtf8(trimmed.View());
    if (std::optional<ParsedUrl> parsed = ParseZoned(utf8, absolute))
        return parsed;
    return ParseZoned(EscapeForbidden(utf8), absolute);
}

// The host as it names the server: a name decoded (a percent-encoded letter is that letter), an IP
// literal as written, with its brackets and zone.
std::string HostOf(const ParsedUrl& parsed)
{
    const urls::url& u = parsed.url;
    if (u.host_type() == urls::host_type::name)
        return std::string(u.host());
    std::string host(u.encoded_host());
    if (!parsed.zone.empty())
        host.insert(host.size() - 1, parsed.zone);
    return host;
}

std::string PercentEncodeUnreserved(NyxStringViewT<wchar_t> text)
{
    std::string out;
    for (char c : NyxPlatform::WideToUtf8(text.View())) {
        auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte))
            out.push_back(c);
        else
            PutEscape(out, byte);
    }
    return out;
}

// Boost.URL 1.81 accepts a few texts that RFC 3986 does not: a port above 65535, and "h:12ab/" read
// as port 12 with a path that does not start with '/'. Such URLs would reach the wrong place.
bool IsSound(const urls::url& u)
{
    if (!u.has_authority())
        return true;
    if (!u.encoded_path().empty() && u.encoded_path().front() != '/')
        return false;
    urls::string_view port = u.port();
    return port.size() <= 5 && (port.empty() || std::stoul(std::string(port)) <= 65535);
}

// RFC 3986 section 5.2.4. Boost.URL keeps ".." segments that would climb above the root (so that
// resolution can be undone); the RFC drops them: "http://a/b" with "../../g" is "http://a/g".
std::string RemoveDotSegments(std::string_view in)
{
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../"))
            in.remove_prefix(3);
        else if (in.starts_with("./") || in.starts_with("/./"))
            in.remove_prefix(2);
        else if (in == "/.")
            in = "/";
        else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..")
            in = {};
        else {
            size_t next = in.find('/', 1);
            out.append(in.substr(0, next));
            in = next == std::string_view::npos ? std::string_view() : in.substr(next);
        }
    }
    return out;
}

} // namespace

URL::URL(NyxStringViewT<wchar_t> text) : url(text)
{
    std::optional<ParsedUrl> zoned = ParseLenient(text, false);
    if (!zoned || !IsSound(zoned->url))
        return;
    const urls::url* parsed = &zoned->url;
    valid = true;
    protocol = Wide(parsed->scheme());
    userName = Wide(parsed->user());
    password = Wide(parsed->password());
    hostName = Wide(HostOf(*zoned));
    path = Wide(parsed->encoded_path());
    port = parsed->port_number();
    if (parsed->has_query())
        query = L"?" + Wide(parsed->encoded_query());
    if (parsed->has_fragment())
        fragment = L"#" + Wide(parsed->encoded_fragment());
}

NyxStringT<wchar_t> URL::Combine(NyxStringViewT<wchar_t> base, NyxStringViewT<wchar_t> reference)
{
    std::optional<ParsedUrl> b = ParseLenient(base, true);
    std::optional<ParsedUrl> r = ParseLenient(reference, false);
    if (!b || !r || !IsSound(b->url) || !IsSound(r->url))
        return {};
    urls::url out;
    if (!urls::resolve(b->url, r->url, out))
        return {};
    // The authority, and so the zone, comes from the reference when it has one.
    const std::string& zone = r->url.has_authority() ? r->zone : b->zone;
    // Reassembled by hand: Boost.URL's set_encoded_path turns a path of "/" into "/./".
    std::string text(out.scheme());
    text += ':';
    const std::string path = RemoveDotSegments(out.encoded_path());
    if (out.has_authority()) {
        std::string authority(out.encoded_authority());
        if (!zone.empty())
            authority.insert(authority.find(']'), zone);
        text.append("//").append(authority);
    } else if (path.starts_with("//"))
        // Without an authority a path may not start with "//": "a:/.//b" would come back as "a://b",
        // naming a server "b". A leading "/." keeps it a path that means the same.
        text += "/.";
    text += path;
    if (out.has_query())
        text.append("?").append(out.encoded_query());
    if (out.has_fragment())
        text.append("#").append(out.encoded_fragment());
    return Wide(text);
}

bool URL::AppendQueryParam(NyxStringT<wchar_t>& url, NyxStringViewT<wchar_t> name,
                           NyxStringViewT<wchar_t> value)
{
    if (name.IsEmpty())
        return false;
    std::wstring& text = url.Std();
    size_t hash = text.find(L'#');
    std::wstring head = text.substr(0, hash);
    std::wstring tail = hash == std::wstring::npos ? std::wstring() : text.substr(hash);
    if (head.find(L'?') == std::wstring::npos)
        head.push_back(L'?');
    else if (head.back() != L'?' && head.back() != L'&')
        head.push_back(L'&');
    std::string pair = PercentEncodeUnreserved(name) + "=" + PercentEncodeUnreserved(value);
    head.append(pair.begin(), pair.end());
    text = head + tail;
    return true;
}

} // namespace SystemIO
