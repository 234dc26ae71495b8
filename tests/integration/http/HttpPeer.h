#pragma once
// The peers of these tests, started once per suite: the shared behaviour server (echo, statuses,
// redirects, framings, slow answers) and tests/servers/httpcore_server.py for what it lacks
// (multipart parsing, charsets, connection-delimited and lying bodies). Readers for what they report.
#include "HttpHelpers.h"
#include "HttpResponse.h"
#include "HttpServers.h"

#include <NyxJson.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace NyxTest {

class HttpPeerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        behaviour = std::make_unique<PythonHttpServer>();
        peer = std::make_unique<TestServer>("httpcore_server.py");
    }
    static void TearDownTestSuite()
    {
        behaviour.reset();
        peer.reset();
    }

    static NyxStringT<wchar_t> Url(const std::string& path) { return Wide(behaviour->Url(path)); }
    static NyxStringT<wchar_t> PeerUrl(const std::string& path)
    {
        return Wide("http://127.0.0.1:" + std::to_string(peer->Port()) + path);
    }
    static NyxStringT<wchar_t> Wide(const std::string& text) { return NyxStringT<wchar_t>(text.c_str()); }

    static std::unique_ptr<PythonHttpServer> behaviour;
    static std::unique_ptr<TestServer> peer;
};

inline std::unique_ptr<PythonHttpServer> HttpPeerTest::behaviour;
inline std::unique_ptr<TestServer> HttpPeerTest::peer;

// The bytes both servers send for a given length.
inline std::string Pattern(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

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

// What the behaviour server's echo saw of one request.
struct Echo {
    std::wstring method, path;
    std::vector<std::pair<std::wstring, std::wstring>> headers;
    std::string body;

    explicit Echo(const NyxWeb::Http::Response& response) : Echo(ParseJson(response)) {}
    explicit Echo(const Json::Variant& value)
    {
        if (!value.IsObject())
            return;
        method = Member(value, L"method").Std();
        path = Member(value, L"path").Std();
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

// What httpcore_server.py's /record/<tag> received, as its /recorded/<tag> URL lists it, oldest
// first: each entry as the echo sees a request (without the path), the body being the bytes that
// arrived.
inline std::vector<Echo> Recorded(const NyxStringT<wchar_t>& recordedUrl)
{
    const NyxWeb::Http::Response response = NyxWeb::Http::Get(recordedUrl, 0, {});
    std::vector<Echo> received;
    const Json::Variant value = ParseJson(response);
    if (value.IsArray())
        for (const Json::Variant& entry : value.AsArray())
            received.emplace_back(entry);
    return received;
}

} // namespace NyxTest
