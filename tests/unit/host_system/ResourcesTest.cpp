// Framework::Resources: default texts for every key the library uses, and the host's own texts.
#include <NyxResources.h>

#include <gtest/gtest.h>

namespace {

using W = NyxStringT<wchar_t>;
using Framework::Resources;

// Guards the agreement between status texts and the code that fills them. The table pairs each key
// with the kind of argument its sender passes, and the first test formats every default text with
// a sample of that kind. Texts set by a host are stored process-wide over the defaults until they
// are reset.
enum class Fill { Text, Number, Nothing };

// The kind must agree with the placeholder in the text, since a printf-style format cannot check
// its argument itself.
struct KeyCase {
    const wchar_t* key;
    Fill fill;
};

// Each status key with the argument its sender fills in.
constexpr KeyCase keys[] = {
    {L"65fbc9a8-311a-4ac3-abf8-3e8f216d3353", Fill::Text},
    {L"4e4e329a-8ac0-471f-8f5f-5389e05ce6ce", Fill::Text},
    {L"c96d5b48-9fc6-42b0-b575-742d7e426fd1", Fill::Nothing},
    {L"dddc8a2f-01c5-40e2-a2a1-c71ee0c0d740", Fill::Nothing},
    {L"755011dd-78c5-499d-86e8-9200aefe8c0a", Fill::Nothing},
    {L"249c905e-cfab-4b98-aa78-9a6d01994ca2", Fill::Number},
    {L"ce3494b3-4473-4493-9364-35ca97283bc9", Fill::Nothing},
    {L"132f4ff1-2b1a-45b4-a2f0-0632df770a7d", Fill::Number},
    {L"a5c6684d-5c2b-4feb-8f0c-219bb70bc379", Fill::Nothing},
    {L"33e18dfc-933e-4a4c-bd42-9f3ab30a735e", Fill::Nothing},
    {L"da9629a6-8b0b-4c61-9437-f75865fc16e5", Fill::Text},
    {L"4e24875e-f77a-4581-9240-81ef9df68f0c", Fill::Text},
};

TEST(Resources, EveryKeyHasATextWithThePlaceholderItsSenderFills)
{
    for (const auto& k : keys) {
        W format = Resources::GetString(k.key);
        // Stops here for a missing text, as formatting an empty one would only add a misleading
        // second failure.
        ASSERT_FALSE(format.IsEmpty()) << k.key;
        W out;
        switch (k.fill) {
        case Fill::Text:
            // The sample must turn up in the output, which fails if the text has lost its
            // placeholder.
            out.Format(format, L"/tmp/x.bin");
            EXPECT_NE(out.Find(L"/tmp/x.bin"), -1) << k.key;
            break;
        case Fill::Number:
            out.Format(format, 4096u);
            EXPECT_NE(out.Find(L"4096"), -1) << k.key;
            break;
        case Fill::Nothing:
            // A text sent without arguments may hold no percent sign at all, or formatting it
            // would look for an argument that was not passed.
            EXPECT_EQ(format.Find(L'%'), -1) << k.key;
            break;
        }
    }
}

TEST(Resources, HostTextsWinAndUnknownKeysAreEmpty)
{
    const wchar_t* key = L"dddc8a2f-01c5-40e2-a2a1-c71ee0c0d740";
    // Kept to prove later that the reset brings back the very same default.
    W english = Resources::GetString(key);
    // The key is set in capitals and read in lower case, so both spellings must reach the same
    // entry.
    Resources::SetString(L"DDDC8A2F-01C5-40E2-A2A1-C71EE0C0D740", L"Verbunden.");
    EXPECT_EQ(Resources::GetString(key), L"Verbunden.") << "keys ignore letter case";
    Resources::SetString(L"00000000-0000-0000-0000-000000000001", L"host only");
    EXPECT_EQ(Resources::GetString(L"00000000-0000-0000-0000-000000000001"), L"host only");
    // Also needed for other tests in the process, which would otherwise find the host text.
    Resources::ResetStrings();
    EXPECT_EQ(Resources::GetString(key), english);
    // This key existed only as a host text, so with that gone there is no default to fall back on.
    EXPECT_TRUE(Resources::GetString(L"00000000-0000-0000-0000-000000000001").IsEmpty());
    EXPECT_TRUE(Resources::GetString(L"").IsEmpty());
}

} // namespace
