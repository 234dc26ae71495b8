// NyxUtils::String and NyxUtils::DataEncoding.
#include <NyxText.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using W = NyxStringT<wchar_t>;
using List = std::vector<W>;

struct SplitCase {
    const wchar_t* text;
    const wchar_t* separator;
    bool trim, dropEmpty;
    List pieces;
};

TEST(Split, TrimsAndDropsAsAsked)
{
    const SplitCase cases[] = {
        {L"text/html, application/json ,*/*", L",", true, true, {L"text/html", L"application/json", L"*/*"}},
        {L" , ,", L",", true, true, {}},
        {L"", L",", true, true, {}},
        {L"a,,b,", L",", false, false, {L"a", L"", L"b", L""}},
        {L"a , b", L",", false, true, {L"a ", L" b"}},
        {L"a, ,b", L",", true, false, {L"a", L"", L"b"}},
        {L"HTTP/1.1 200 OK\nA: 1\n\nB: 2\n", L"\n", false, true, {L"HTTP/1.1 200 OK", L"A: 1", L"B: 2"}},
        {L"a--b-c", L"--", false, false, {L"a", L"b-c"}},
        {L"whole", L"", false, false, {L"whole"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NyxUtils::String::Split(c.text, c.separator, c.trim, c.dropEmpty), c.pieces)
            << c.text << " trim " << c.trim << " dropEmpty " << c.dropEmpty;
    EXPECT_EQ(NyxUtils::String::Split(L"x;y", L';', false, false), (List{L"x", L"y"}));
    EXPECT_EQ(NyxUtils::String::Split("a b", ' ', false, false), (std::vector<NyxStringT<char>>{"a", "b"}));
}

TEST(SplitAtFirst, SplitsOnceAndLeavesTheRestWhole)
{
    auto [name, value] = NyxUtils::String::SplitAtFirst(L"Location: http://h:81/x", L':', false);
    EXPECT_EQ(name, L"Location");
    EXPECT_EQ(value, L" http://h:81/x");
    auto [statusLine, nothing] = NyxUtils::String::SplitAtFirst(L"HTTP/1.1 200 OK", L":", false);
    EXPECT_EQ(statusLine, L"HTTP/1.1 200 OK");
    EXPECT_TRUE(nothing.IsEmpty());
    auto [n, v] = NyxUtils::String::SplitAtFirst(L" Name : value ", L":", true);
    EXPECT_EQ(n, L"Name");
    EXPECT_EQ(v, L"value");
}

TEST(AppendJoin, PutTheSeparatorBetween)
{
    W range(L"bytes=0-9");
    EXPECT_EQ(NyxUtils::String::Append(range, L", ", L"20-29"), L"bytes=0-9, 20-29");
    EXPECT_EQ(range, L"bytes=0-9, 20-29");
    EXPECT_EQ(NyxUtils::String::Join(L"&", {L"a=1", L"b=2", L"c=3"}), L"a=1&b=2&c=3");
    EXPECT_EQ(NyxUtils::String::Join(L"&", {L"only"}), L"only");
    EXPECT_EQ(NyxUtils::String::Join(L"&", {}), L"");
}

TEST(ToStringW, DecimalWithoutGrouping)
{
    EXPECT_EQ(NyxUtils::String::ToStringW(int64_t(0)), L"0");
    EXPECT_EQ(NyxUtils::String::ToStringW(int64_t(1700000000)), L"1700000000");
    EXPECT_EQ(NyxUtils::String::ToStringW(std::numeric_limits<int64_t>::min()), L"-9223372036854775808");
    EXPECT_EQ(NyxUtils::String::ToStringW(std::numeric_limits<uint64_t>::max()), L"18446744073709551615");
    EXPECT_EQ(NyxUtils::String::ToStringW(-12), L"-12");
}

TEST(Utf8Helpers, ConvertBothWays)
{
    EXPECT_EQ(NyxUtils::String::ToStringW(NyxStringT<char>("\xE2\x82\xAC"
                                                           "5")),
              L"\u20AC5");
    EXPECT_EQ(NyxUtils::String::ToStringW("a\0b", 3).GetLength(), 3);
    EXPECT_EQ(NyxUtils::String::ToStdUtf8(L"\u00E4\U0001F600"), "\xC3\xA4\xF0\x9F\x98\x80");
    EXPECT_EQ(NyxUtils::DataEncoding::Utf8Encode(L"/p?apisignature=\u00E4").Std(),
              "/p?apisignature=\xC3\xA4");
}

TEST(HexEncode, TwoLowerCaseDigitsPerByte)
{
    const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ(NyxUtils::DataEncoding::HexEncode(bytes, sizeof bytes), L"000fa5ff");
    EXPECT_EQ(NyxUtils::DataEncoding::HexEncode(bytes, 0), L"");
}

} // namespace
