#include "JsonRequests.h"

#include "TestServer.h"

#include <NyxText.h>

#include <gtest/gtest.h>

#include <chrono>

using namespace NyxWeb::Http;

namespace {

const NyxUtils::TimeDelta Timeout = std::chrono::seconds(10);
const NyxStringT<wchar_t> Untouched = L"untouched";

struct JsonRequests : ::testing::Test {
    NyxTest::TempDir dir;
    NyxTest::TestServer server{"webservice_server.py", {dir.Path()}};

    NyxStringT<wchar_t> Url(const char* path) const
    {
        NyxStringT<wchar_t> url;
        url.Format(L"http://127.0.0.1:%d%S", server.Port(), path);
        return url;
    }
};

struct Extractor {
    int calls = 0;
    NyxStringT<wchar_t> prefix;
    NyxStringT<wchar_t> Extract(const Json::Variant& reply)
    {
        ++calls;
        if (prefix.IsEmpty() || !reply.IsObject() || !reply.AsObject().GetValue(L"error"))
            return {};
        return prefix + reply.AsObject().GetValue(L"error")->AsString();
    }
    JsonErrorExtractor Delegate() { return JsonErrorExtractor::FromMethod<&Extractor::Extract>(this); }
};

std::string Narrow(const NyxStringT<wchar_t>& s) { return NyxUtils::String::ToStdUtf8(s); }

} // namespace

TEST_F(JsonRequests, RepliesAreReadParsedAndJudgedByStatusAndType)
{
    struct Case {
        const char* path;
        bool ok;
        const char* error; // nullptr: untouched; "" : the parser's text (anything but the status text)
    };
    const Case cases[] = {
        {"/json/ok", true, nullptr},
        {"/json/text", true, nullptr},
        {"/json/302", true, nullptr},
        {"/json/html", false, ""},
        {"/json/octet", false, ""},
        {"/json/none", false, ""},
        {"/json/404", false, "Not Found Here"},
        {"/json/400text", false, ""},
        {"/json/500", false, "Server Broke"},
    };
    for (const auto& c : cases) {
        Json::Variant value;
        NyxStringT<wchar_t> error = Untouched;
        bool ok = SendJsonRequest(Url(c.path), value, nullptr, &error, 0x0409, {}, Timeout);
        EXPECT_EQ(ok, c.ok) << c.path;
        if (!c.error) {
            EXPECT_EQ(Narrow(error), "untouched") << c.path;
        } else if (*c.error) {
            EXPECT_EQ(Narrow(error), c.error) << c.path;
        } else {
            EXPECT_FALSE(error.IsEmpty()) << c.path;
            EXPECT_NE(error, Untouched) << c.path;
            EXPECT_EQ(Narrow(error).find("Bad Thing"), std::string::npos) << c.path;
        }
    }
}

TEST_F(JsonRequests, ParsedValueArrivesIntact)
{
    Json::Variant value;
    ASSERT_TRUE(SendJsonRequest(Url("/json/ok"), value, nullptr, nullptr, 0x0409, {}, Timeout));
    ASSERT_TRUE(value.IsObject());
    EXPECT_EQ(value.AsObject().GetValue(L"value")->AsNumber(), 1.0);
    EXPECT_EQ(value.AsObject().GetValue(L"text")->AsString(), NyxStringT<wchar_t>(L"gr\u00fc\u00dfe"));
}

TEST_F(JsonRequests, ErrorRepliesGoThroughTheExtractorOnlyWhenAsked)
{
    Extractor extractor{0, L"service says: "};
    Json::Variant value;
    NyxStringT<wchar_t> error;
    EXPECT_FALSE(SendJsonRequest(Url("/json/500"), value, nullptr, &error, 0x0409, extractor.Delegate(), Timeout));
    EXPECT_EQ(Narrow(error), "service says: it broke");
    EXPECT_EQ(extractor.calls, 1);
    EXPECT_TRUE(value.IsObject()) << "the parsed error body is handed back";

    Extractor empty;
    EXPECT_FALSE(SendJsonRequest(Url("/json/500"), value, nullptr, &error, 0x0409, empty.Delegate(), Timeout));
    EXPECT_EQ(Narrow(error), "Server Broke");

    // Without an error text to fill, failures are silent and the extractor is not consulted.
    EXPECT_FALSE(SendJsonRequest(Url("/json/500"), value, nullptr, nullptr, 0x0409, extractor.Delegate(), Timeout));
    EXPECT_EQ(extractor.calls, 1);
}

TEST_F(JsonRequests, ABodyIsPostedAsUtf8JsonAndNoBodyMeansGet)
{
    Json::Object request;
    request.AddValue(L"name", Json::Variant(L"gr\u00fc\u00df"));
    request.AddValue(L"count", Json::Variant(3));
    Json::Variant body(request);
    Json::Variant echo;
    ASSERT_TRUE(SendJsonRequest(Url("/json/echo"), echo, &body, nullptr, 0x0409, {}, Timeout));
    const Json::Object& seen = echo.AsObject();
    EXPECT_EQ(Narrow(seen.GetValue(L"method")->AsString()), "POST");
    EXPECT_EQ(Narrow(seen.GetValue(L"contentType")->AsString()), "application/json; charset=utf-8");
    EXPECT_EQ(*seen.GetValue(L"body"), body);

    ASSERT_TRUE(SendJsonRequest(Url("/json/echo"), echo, nullptr, nullptr, 0x0409, {}, Timeout));
    EXPECT_EQ(Narrow(echo.AsObject().GetValue(L"method")->AsString()), "GET");
    EXPECT_TRUE(echo.AsObject().GetValue(L"contentType")->IsNull());
}

TEST(JsonRequestsOffline, AnUnreachableServerGivesTheConnectionsErrorText)
{
    NyxTest::RefusingPort refusing;
    NyxStringT<wchar_t> url;
    url.Format(L"http://127.0.0.1:%d/json/ok", refusing.Port());
    Json::Variant value;
    NyxStringT<wchar_t> error;
    EXPECT_FALSE(SendJsonRequest(url, value, nullptr, &error, 0x0409, {}, Timeout));
    EXPECT_FALSE(error.IsEmpty());
}
