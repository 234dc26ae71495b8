#pragma once
// The HTTP peer of these tests (tests/servers/httpcore_server.py), started once per suite, and
// readers for what its echo and multipart routes report.
#include "HttpResponse.h"
#include "TestServer.h"

#include <NyxJson.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace NyxTest {

class HttpPeerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = std::make_unique<TestServer>("httpcore_server.py"); }
    static void TearDownTestSuite() { server.reset(); }

    static NyxStringT<wchar_t> Url(const std::string& path)
    {
        return NyxStringT<wchar_t>(("http://127.0.0.1:" + std::to_string(server->Port()) + path).c_str());
    }

    static std::unique_ptr<TestServer> server;
};

inline std::unique_ptr<TestServer> HttpPeerTest::server;

// The bytes the peer wrote as hexadecimal text.
inline std::string FromHex(const NyxStringT<wchar_t>& hex)
{
    std::string bytes;
    for (int i = 0; i + 1 < hex.GetLength(); i += 2)
        bytes.push_back(
            static_cast<char>(std::stoi(std::string{char(hex[i]), char(hex[i + 1])}, nullptr, 16)));
    return bytes;
}

inline std::string BytesOf(const std::vector<uint8_t>& data)
{
    return std::string(data.begin(), data.end());
}

inline Json::Variant ParseJson(const NyxWeb::Http::Response& response)
{
    Json::Variant value;
    NyxStringT<wchar_t> error;
    EXPECT_TRUE(Json::Parse(response.GetResponseString(), value, error))
        << NyxStringT<char>(error).GetString();
    return value;
}

inline NyxStringT<wchar_t> Member(const Json::Variant& value, const wchar_t* name)
{
    const Json::Variant* member = value.AsObject().GetValue(name);
    return member && member->IsString() ? member->AsString() : NyxStringT<wchar_t>();
}

// What the echo route saw of one request.
struct Echo {
    std::wstring method, target;
    std::vector<std::pair<std::wstring, std::wstring>> headers;
    std::string body;

    explicit Echo(const NyxWeb::Http::Response& response)
    {
        const Json::Variant value = ParseJson(response);
        if (!value.IsObject())
            return;
        method = Member(value, L"method").Std();
        target = Member(value, L"target").Std();
        body = FromHex(Member(value, L"body"));
        for (const Json::Variant& pair : value.AsObject().GetValue(L"headers")->AsArray())
            headers.emplace_back(pair.AsArray().GetAt(0).AsString().Std(),
                                 pair.AsArray().GetAt(1).AsString().Std());
    }
    // The value of the first header of that name (any letter case); "<absent>" when there is none.
    std::wstring Header(std::wstring_view name) const
    {
        for (const auto& [headerName, value] : headers)
            if (NyxStringT<wchar_t>(headerName).CompareNoCase(NyxStringViewT<wchar_t>(name)) == 0)
                return value;
        return L"<absent>";
    }
};

} // namespace NyxTest
