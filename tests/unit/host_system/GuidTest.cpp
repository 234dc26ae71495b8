// NyxUtils::Guid: random version-4 identifiers and their text.
#include <NyxGuid.h>

#include <gtest/gtest.h>

#include <set>

namespace {

using NyxUtils::Guid;

// Tests identifiers by their text form: 36 characters in groups of 8-4-4-4-12, with hyphens at 8,
// 13, 18 and 23 and lower-case hex digits elsewhere. The helper checks this shape, and the tests
// add the fixed digits, uniqueness and the way back from text.
bool IsCanonical(const NyxStringT<wchar_t>& text)
{
    if (text.GetLength() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        wchar_t c = text[i];
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != L'-' : !((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')))
            return false;
    }
    return true;
}

TEST(Guid, LowerCaseVersionFourText)
{
    // Repeated because the digits are random: a wrong variant digit would still pass a single try
    // in 4 of 16 cases.
    for (int i = 0; i < 100; ++i) {
        NyxStringT<wchar_t> text = Guid::Generate().ToString();
        ASSERT_TRUE(IsCanonical(text)) << text.Std().size();
        EXPECT_EQ(text[14], L'4') << "version";
        // The top two bits of this digit are fixed to binary 10, which leaves 8, 9, a and b.
        EXPECT_NE(std::wstring(L"89ab").find(text[19]), std::wstring::npos) << "variant";
    }
}

TEST(Guid, ManyAreAllDifferent)
{
    std::set<std::wstring> seen;
    for (int i = 0; i < 10000; ++i)
        seen.insert(Guid::Generate().ToString().Std());
    // A set drops duplicates, so the full count means that no two were equal.
    EXPECT_EQ(seen.size(), 10000u);
}

TEST(Guid, TextRoundTripsAndBadTextIsRefused)
{
    Guid g = Guid::Generate();
    Guid back;
    ASSERT_TRUE(Guid::FromString(g.ToString(), back));
    EXPECT_EQ(back, g);
    // Braces and capitals are accepted on input, but the text written is lower case without
    // braces.
    ASSERT_TRUE(Guid::FromString(L"{4E24875E-F77A-4581-9240-81EF9DF68F0C}", back));
    EXPECT_EQ(back.ToString(), L"4e24875e-f77a-4581-9240-81ef9df68f0c");
    // In turn: nothing, one digit short, a wrong separator, a letter beyond f, and an opening
    // brace that is never closed.
    for (const wchar_t* bad :
         {L"", L"4e24875e-f77a-4581-9240-81ef9df68f0", L"4e24875e_f77a-4581-9240-81ef9df68f0c",
          L"4e24875e-f77a-4581-9240-81ef9df68f0g", L"{4e24875e-f77a-4581-9240-81ef9df68f0c"})
        EXPECT_FALSE(Guid::FromString(bad, back)) << bad;
    // The result is written only on success, so it still holds the value parsed before the loop.
    EXPECT_EQ(back.ToString(), L"4e24875e-f77a-4581-9240-81ef9df68f0c") << "unchanged after a refusal";
    EXPECT_TRUE(Guid().IsNull());
}

} // namespace
