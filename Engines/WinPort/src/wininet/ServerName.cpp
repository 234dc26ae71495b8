#include "ServerName.h"

#include <arpa/inet.h>
#include <cwchar>

#include "WideText.h"

namespace WinPort::Internet {

namespace {

bool IsZoneChar(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           std::wcschr(L"-._~", c);
}

// "addr" or "addr%zone" (or "addr%25zone") in its bare form, or nothing.
std::optional<std::wstring> Ipv6Name(std::wstring_view text)
{
    const size_t percent = text.find(L'%');
    std::wstring_view address = text.substr(0, percent);
    std::wstring_view zone =
        percent == std::wstring_view::npos ? std::wstring_view() : text.substr(percent + 1);
    // A zone that itself starts with "25" has to be written in the URL form ("%2525...").
    if (zone.size() > 2 && zone.starts_with(L"25"))
        zone.remove_prefix(2);
    if (percent != std::wstring_view::npos && zone.empty())
        return std::nullopt;
    for (wchar_t c : address)
        if (c >= 0x80)
            return std::nullopt;
    for (wchar_t c : zone)
        if (!IsZoneChar(c))
            return std::nullopt;
    in6_addr parsed{};
    if (inet_pton(AF_INET6, ToUtf8(address).c_str(), &parsed) != 1)
        return std::nullopt;
    std::wstring bare(address);
    // A zone tells which link a link-local address is on; on any other address it names nothing,
    // and the system's resolver refuses it there, so it is dropped.
    if (!zone.empty() && (IN6_IS_ADDR_LINKLOCAL(&parsed) || IN6_IS_ADDR_MC_LINKLOCAL(&parsed)))
        bare.append(L"%").append(zone);
    return bare;
}

std::string Authority(std::string host, INTERNET_PORT port, bool secure)
{
    INTERNET_PORT standard = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (port != INTERNET_INVALID_PORT_NUMBER && port != standard)
        host += ":" + std::to_string(port);
    return host;
}

} // namespace

std::optional<std::wstring> ServerName(std::wstring_view server)
{
    if (server.size() >= 2 && server.front() == L'[' && server.back() == L']')
        return Ipv6Name(server.substr(1, server.size() - 2));
    if (server.find(L':') != std::wstring_view::npos)
        return Ipv6Name(server);
    if (server.empty())
        return std::nullopt;
    for (wchar_t c : server)
        if (c <= 0x20 || c >= 0x7F || std::wcschr(L"/\\?#@[]%\"<>^`{|}", c))
            return std::nullopt;
    return std::wstring(server);
}

std::string UrlAuthority(std::wstring_view server, INTERNET_PORT port, bool secure)
{
    std::string host = ToUtf8(server);
    if (host.find(':') != std::string::npos) {
        if (size_t percent = host.find('%'); percent != std::string::npos)
            host.insert(percent + 1, "25");
        host = "[" + host + "]";
    }
    return Authority(std::move(host), port, secure);
}

std::string HostHeader(std::wstring_view server, INTERNET_PORT port, bool secure)
{
    std::string host = ToUtf8(server.substr(0, server.find(L'%')));
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return Authority(std::move(host), port, secure);
}

} // namespace WinPort::Internet
