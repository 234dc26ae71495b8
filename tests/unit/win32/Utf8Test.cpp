// WinPort's UTF-8 codec, shared by its file names, message texts and network engines.
#include "win32/Utf8.h"

#include <gtest/gtest.h>

#include "Utf8IllFormedCases.h"

using WinPort::Utf8ToWide;
using WinPort::WideToUtf8;

TEST(Utf8, RoundTripsEveryEncodingLength)
{
    const std::wstring texts[] = {L"", L"plain", L"caf\u00e9", L"\u20ac 5", L"\U0001F600 smile", L"a\0b"};
    for (const auto& text : texts)
        EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    EXPECT_EQ(WideToUtf8(L"\u00e9\u20ac\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf8, MalformedInputBecomesReplacementCharacters)
{
    struct Case {
        const char* bytes;
        const wchar_t* text;
    } cases[] = {
        {"a\x80z", L"a\uFFFDz"},                           // stray continuation byte
        {"\xC3", L"\uFFFD"},                               // cut short at the end
        {"\xC3(", L"\uFFFD("},                             // missing continuation keeps the next character
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                     // overlong
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToWide(c.bytes), c.text) << c.bytes;
}

TEST(Utf8, IllFormedInputIsReplacedByMaximalSubparts)
{
    for (const auto& c : NyxTest::Utf8IllFormedCases)
        EXPECT_EQ(Utf8ToWide(c.bytes), c.text) << c.name;
}

TEST(Utf8, SurrogatePairsJoinAndLoneOnesAreReplaced)
{
    const wchar_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(WideToUtf8(pair), "\xF0\x9F\x98\x80");
    const wchar_t lone[] = {L'a', 0xD83D, L'b', 0};
    EXPECT_EQ(WideToUtf8(lone), "a\xEF\xBF\xBD"
                                "b");
}
