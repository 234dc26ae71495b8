/*
 * Resolves redirect references and splits URLs into origin and host, leaving the parsing to
 * libcurl. ResolveRedirect encodes the reference, sets it on a handle that already holds the base,
 * and reads the joined URL back. TargetOf parses one URL and reads its parts from the handle.
 */
#include "UrlReference.h"

#include <curl/curl.h>

#include <memory>

namespace WinPort::Internet {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

// libcurl allocates the text it hands out, so it is copied and then released with curl_free. A
// part the URL lacks gives nullopt, not an empty string.
std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK)
        return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A Location as servers send it, made into a valid reference: spaces and bytes beyond ASCII
// percent-encoded; nothing when it holds other control characters.
std::optional<std::string> EncodeReference(const std::string& location)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: as a negative char, 0xE9 would fail the range test below and
    // index outside the table.
    for (unsigned char c : location) {
        if (c < 0x20 || c == 0x7F)
            return std::nullopt;
        if (c == ' ' || c >= 0x80) {
            out += '%';
            // The high half comes first: 0xE9 becomes "%E9".
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            // '%' passes through as it is, so escapes the server already made are not encoded
            // twice.
            out += static_cast<char>(c);
        }
    }
    return out;
}

UrlPtr Parse(const std::string& url)
{
    UrlPtr parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return nullptr;
    return parsed;
}

} // namespace

std::optional<std::string> ResolveRedirect(const std::string& base, const std::string& location)
{
    std::optional<std::string> reference = EncodeReference(location);
    UrlPtr url = Parse(base);
    if (!reference || reference->empty() || !url ||
        curl_url_set(url.get(), CURLUPART_URL, reference->c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // Checked after resolving, since an absolute reference brings its own scheme.
    std::optional<std::string> scheme = Part(url.get(), CURLUPART_SCHEME);
    if (!scheme || (Lower(*scheme) != "http" && Lower(*scheme) != "https"))
        return std::nullopt;
    // The fragment stays with the client.
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return Part(url.get(), CURLUPART_URL);
}

std::optional<UrlTarget> TargetOf(const std::string& text)
{
    UrlPtr url = Parse(text);
    if (!url)
        return std::nullopt;
    std::optional<std::string> scheme = Part(url.get(), CURLUPART_SCHEME);
    std::optional<std::string> host = Part(url.get(), CURLUPART_HOST);
    // With this flag an https URL that names no port yields "443" instead of an error.
    std::optional<std::string> port = Part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port)
        return std::nullopt;
    std::string bare = *host;
    // libcurl keeps the brackets of an IPv6 host. The bare name loses them, "[::1]" becoming
    // "::1", while the origin's host keeps them.
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    return UrlTarget{UrlOrigin{Lower(*scheme), Lower(*host), std::stol(*port)}, std::move(bare)};
}

} // namespace WinPort::Internet
