/*
 * Applies the caller's headers to the generated upgrade request and copies the parsed response
 * into the plain structure that callers query.
 */
#include "WebSocketHandshake.h"

#include <set>

namespace WinPort::WinHttp {

namespace http = boost::beast::http;

void HandshakeDecorator::operator()(http::request<http::empty_body>& request) const
{
    request.erase(http::field::user_agent);
    if (userAgent)
        request.set(http::field::user_agent, *userAgent);
    std::set<std::string> replaced;
    for (const auto& [name, value] : fields) {
        // Only the first use of a name erases what was there; erasing each time would drop the
        // caller's own repeats. Two Cookie entries therefore both go out.
        if (replaced.insert(name).second)
            request.erase(name);
        request.insert(name, value);
    }
}

ResponseHead ToResponseHead(const http::response<http::string_body>& response)
{
    ResponseHead head;
    head.version = response.version();
    head.status = response.result_int();
    head.reason = std::string(response.reason());
    for (const auto& field : response)
        head.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return head;
}

} // namespace WinPort::WinHttp
