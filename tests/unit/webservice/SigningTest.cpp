/*
 * Checks the signature and time that EncodeURLForWebService adds to a call, either in the URL's
 * query or, when a JSON object is passed, in that object. The fixture freezes the clock so that
 * the timestamp is known, and ExpectedSignature works out the digest from the name and value pairs
 * that a test lists. SignatureIn then reads the signature back from the object for the comparison.
 */
#include "WebService.h"

#include <NyxText.h>
#include <NyxTime.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

using NyxWeb::WebService::EncodeURLForWebService;

namespace {

// The tests repeat this number as text in their timestamp entries, so both have to change
// together.
constexpr long long FixedSecond = 1700000000;
const wchar_t* const Url = L"https://svc.example/api/v1/items?x=1#frag";
// Must equal the path part of Url, because ExpectedSignature starts the signed text from here and
// never looks at Url.
const wchar_t* const Path = L"/api/v1/items";
// The last but one letter takes two bytes in UTF-8, so a digest over the secret depends on the
// conversion.
const wchar_t* const Secret = L"s3cr\u00e9t";

// The test clock is set through a static call and outlives the fixture object, so TearDown passes
// a default-constructed Time once the body is done.
struct FixedClock : ::testing::Test {
    void SetUp() override { NyxUtils::Time::SetNowForTests(NyxUtils::Time::FromTimeT(FixedSecond)); }
    void TearDown() override { NyxUtils::Time::SetNowForTests(NyxUtils::Time()); }
};

std::wstring Lower(std::wstring s)
{
    for (auto& c : s)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
}

// The signature as the rules define it, computed without the code under test: entries unique by
// lower-cased name (the first one wins), sorted by lower-cased name, joined raw after the path.
std::string ExpectedSignature(std::vector<std::pair<std::wstring, std::wstring>> entries)
{
    std::vector<std::pair<std::wstring, std::wstring>> unique;
    for (auto& e : entries) {
        // Only entries already kept are searched, so the order of the input decides: with
        // apisignature=other listed before the secret's entry, the secret is dropped.
        bool seen = std::any_of(unique.begin(), unique.end(), [&](auto& u) { return Lower(u.first) == Lower(e.first); });
        if (!seen)
            unique.push_back(e);
    }
    // Names compare by character value after lower-casing: '_' (0x5F) comes before 'b' (0x62), so
    // a_b precedes aB. No two names are equal here, so the unstable sort still gives one order.
    std::sort(unique.begin(), unique.end(), [](auto& a, auto& b) { return Lower(a.first) < Lower(b.first); });
    std::wstring text = std::wstring(Path) + L"?";
    // Names and values go in unescaped and with their own capitals. The count and name case gives
    // /api/v1/items?apisignature=(secret)&count=5&name=S&timestamp=1700000000.
    for (size_t i = 0; i < unique.size(); ++i)
        text += (i ? L"&" : L"") + unique[i].first + L"=" + unique[i].second;

    std::string utf8 = NyxUtils::String::ToStdUtf8(NyxStringViewT<wchar_t>(text.c_str()));
    unsigned char digest[16];
    unsigned int len = 0;
    EVP_Digest(utf8.data(), utf8.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string Narrow(const NyxStringT<wchar_t>& s) { return NyxUtils::String::ToStdUtf8(s); }

std::string SignatureIn(const Json::Object& params)
{
    // A missing entry or one of another kind gives a marker that no 32-digit digest can equal, so
    // the comparison fails with readable text instead of a null access.
    const Json::Variant* v = params.GetValue(L"apikey");
    return v && v->IsString() ? Narrow(v->AsString()) : std::string("<missing>");
}

} // namespace

TEST_F(FixedClock, WithoutParamsTheQueryCarriesSignatureAndTime)
{
    NyxStringT<wchar_t> result = EncodeURLForWebService(Url, Secret, nullptr);
    std::string expected = ExpectedSignature({{L"apisignature", Secret}, {L"timestamp", L"1700000000"}});
    // The additions follow the query already there and precede the fragment, which ends a URL. The
    // existing x=1 is not part of the signed text.
    EXPECT_EQ(Narrow(result), "https://svc.example/api/v1/items?x=1&apikey=" + expected + "&timestamp=1700000000#frag");
}

TEST_F(FixedClock, AnEmptyObjectGetsTheSameSignatureAndTheUrlStays)
{
    Json::Object params;
    EXPECT_EQ(EncodeURLForWebService(Url, Secret, &params), NyxStringT<wchar_t>(Url));
    EXPECT_EQ(SignatureIn(params), ExpectedSignature({{L"apisignature", Secret}, {L"timestamp", L"1700000000"}}));
    // Fatal on a mismatch, because the next lines read index 1 and dereference the timestamp
    // entry.
    ASSERT_EQ(params.GetSize(), 2);
    EXPECT_EQ(params.GetValueName(1), NyxStringT<wchar_t>(L"timestamp"));
    EXPECT_EQ(params.GetValue(L"timestamp")->AsString(), NyxStringT<wchar_t>(L"1700000000"));
}

TEST_F(FixedClock, ParametersAreRenderedSortedAndFilteredByKind)
{
    // signedEntries lists only what the parameters contribute to the signature; the loop adds the
    // secret and the time.
    struct Case {
        const char* what;
        std::vector<std::pair<std::wstring, Json::Variant>> params;
        std::vector<std::pair<std::wstring, std::wstring>> signedEntries;
    };
    // %g keeps six significant digits, so 1234567.0 is signed as 1.23457e+06 and 3.0 as 3. Null,
    // objects, arrays and narrow strings stay out of the signature.
    const std::vector<Case> cases = {
        {"worked form", {{L"name", L"S"}, {L"count", 5}}, {{L"count", L"5"}, {L"name", L"S"}}},
        {"doubles in %g", {{L"a", 1234567.0}, {L"b", 0.5}, {L"c", 3.0}}, {{L"a", L"1.23457e+06"}, {L"b", L"0.5"}, {L"c", L"3"}}},
        {"bools", {{L"yes", true}, {L"no", false}}, {{L"yes", L"true"}, {L"no", L"false"}}},
        {"unsigned kinds left out",
         {{L"n", nullptr}, {L"o", Json::Object()}, {L"a", Json::Array()}, {L"narrow", "bytes"}, {L"kept", L"k"}},
         {{L"kept", L"k"}}},
        {"case-colliding names: the first wins", {{L"Name", L"first"}, {L"nAME", L"second"}}, {{L"Name", L"first"}}},
        {"capitals sort among lower case, '_' before letters", {{L"Zeta", L"z"}, {L"a_b", L"1"}, {L"aB", L"2"}},
         {{L"Zeta", L"z"}, {L"a_b", L"1"}, {L"aB", L"2"}}},
        {"a timestamp parameter keeps its text", {{L"TimeStamp", L"mine"}}, {{L"TimeStamp", L"mine"}}},
        {"an apisignature parameter takes the secret's place", {{L"apisignature", L"other"}}, {{L"apisignature", L"other"}}},
        {"non-ASCII by UTF-8", {{L"gr\u00fc\u00df", L"\u65e5\u672c\U0001F600"}}, {{L"gr\u00fc\u00df", L"\u65e5\u672c\U0001F600"}}},
    };
    for (const auto& c : cases) {
        Json::Object params;
        for (const auto& [name, value] : c.params)
            params.AddValue(name.c_str(), value);
        EncodeURLForWebService(Url, Secret, &params);

        auto entries = c.signedEntries;
        // Appended after the case's own entries, so that the first-wins rule prefers those:
        // TimeStamp=mine stays in the signed text and the timestamp entry added here is dropped.
        entries.push_back({L"apisignature", Secret});
        entries.push_back({L"timestamp", L"1700000000"});
        EXPECT_EQ(SignatureIn(params), ExpectedSignature(entries)) << c.what;
        // The generated time is always what goes out, whatever was signed.
        EXPECT_EQ(params.GetValue(L"timestamp") ? Narrow(params.GetValue(L"timestamp")->AsString()) : "", "1700000000")
            << c.what;
    }
}
