// A JSON call with an error extractor: the request object goes out as a UTF-8 POST body, the reply
// comes back parsed, and an error reply's own message becomes the error text.
//   json_call ECHO_URL FAILING_URL
#include <NyxWeb.h>

#include <cstdio>

using namespace NyxWeb;

namespace {

// The service answers errors with {"error": "<message>"}; anything else keeps the library's text.
NyxStringT<wchar_t> ServiceError(const Json::Variant& reply)
{
    if (reply.IsObject()) {
        const Json::Variant* message = reply.AsObject().GetValue(L"error");
        if (message && message->IsString())
            return message->AsString();
    }
    return {};
}

bool Call(const char* url, const Json::Variant* request, Json::Variant& reply)
{
    NyxStringT<wchar_t> error;
    auto extractor = Http::JsonErrorExtractor::FromFunction<&ServiceError>();
    if (Http::SendJsonRequest(NyxStringT<wchar_t>(url), reply, request, &error, 0x0400, extractor,
                              NyxUtils::TimeDelta::FromSeconds(30)))
        return true;
    std::printf("%s failed: %s\n", url, NyxStringT<char>(error).GetString());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: json_call ECHO_URL FAILING_URL\n");
        return 2;
    }
    Json::Object order;
    order.AddValue(L"item", L"Gr\u00fc\u00dfe");
    order.AddValue(L"count", 3.0);
    Json::Variant request(std::move(order));

    Json::Variant reply;
    if (!Call(argv[1], &request, reply))
        return 1;
    const Json::Variant* body = reply.IsObject() ? reply.AsObject().GetValue(L"body") : nullptr;
    const Json::Variant* item = body && body->IsObject() ? body->AsObject().GetValue(L"item") : nullptr;
    std::printf("echoed item: %s\n",
                item && item->IsString() ? NyxStringT<char>(item->AsString()).GetString() : "?");

    // A failing call (no request value: a GET) reports the service's message.
    Json::Variant failure;
    return Call(argv[2], nullptr, failure) ? 1 : 0;
}
