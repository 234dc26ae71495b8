// Json::Variant, Object and Array, and ValueToString.
#include "NyxJson.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

using Json::Array;
using Json::Kind;
using Json::Object;
using Json::Variant;

TEST(JsonVariant, KindsAndAccessOfTheWrongKind)
{
    // The object and the array each get exactly one member, because the loop below tells a
    // matching container from the empty one of a wrong-kind accessor by its size of 1.
    Object object;
    object.AddValue(L"k", L"v");
    Array array;
    array.Add(1);
    struct Case {
        Variant value;
        Kind kind;
    };
    // No value here may be zero, false or empty: the checks below read the kind from the content,
    // so a Variant(0) would count as a number by IsNumber but not by AsNumber() != 0. A wide
    // literal gives String and a narrow one NarrowString, which are separate kinds.
    const Case cases[] = {
        {Variant(), Kind::Null},
        {Variant(nullptr), Kind::Null},
        {Variant(L"w"), Kind::String},
        {Variant(NyxStringT<wchar_t>(L"w")), Kind::String},
        {Variant(object), Kind::Object},
        {Variant(2.5), Kind::Number},
        {Variant(7), Kind::Number},
        {Variant(int64_t(1) << 40), Kind::Number},
        {Variant(true), Kind::Bool},
        {Variant(array), Kind::Array},
        {Variant("n"), Kind::NarrowString},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.GetKind(), c.kind);
        // Every accessor answers; those of other kinds give an empty value.
        EXPECT_EQ(c.value.IsString(), !c.value.AsString().IsEmpty());
        EXPECT_EQ(c.value.IsObject(), c.value.AsObject().GetSize() == 1);
        EXPECT_EQ(c.value.IsArray(), c.value.AsArray().GetSize() == 1);
        EXPECT_EQ(c.value.IsNarrowString(), !c.value.AsNarrowString().IsEmpty());
        EXPECT_EQ(c.value.IsBool(), c.value.AsBool());
        EXPECT_EQ(c.value.IsNumber(), c.value.AsNumber() != 0);
        EXPECT_EQ(c.value.IsNull(), c.kind == Kind::Null);
    }
    EXPECT_EQ(Variant(7).AsNumber(), 7.0);
    Variant text(L"x");
    // The mutable accessors answer a wrong kind with a null pointer, not with an empty value as
    // the reading ones do, so a caller has to check the result before using it.
    EXPECT_EQ(text.MutableObject(), nullptr);
    EXPECT_EQ(text.MutableArray(), nullptr);
}

TEST(JsonObject, InsertionOrderLookupsAndReplacement)
{
    Object o;
    o.AddValue(L"b", L"1");
    o.AddValue(L"a", 2);
    o.AddValue(L"B", true); // names compare exactly
    // The name exists already, so the value changes at index 0 and nothing is appended: four calls
    // leave three members.
    o.AddValue(L"b", L"replaced");
    ASSERT_EQ(o.GetSize(), 3);
    EXPECT_EQ(o.GetValueName(0), L"b");
    EXPECT_EQ(o.GetValueName(1), L"a");
    EXPECT_EQ(o.GetValueName(2), L"B");
    EXPECT_EQ(o.GetValue(L"b")->AsString(), L"replaced");
    EXPECT_EQ(o.GetValue(L"missing"), nullptr);
    // Index 3 is one past the last member and -1 lies before the first; both give an empty result
    // instead of failing.
    EXPECT_TRUE(o.GetValueName(3).IsEmpty());
    EXPECT_TRUE(o.GetValueAt(-1).IsNull());
    EXPECT_TRUE(o.RemoveValue(L"a"));
    EXPECT_FALSE(o.RemoveValue(L"a"));
    // Removing "a" closes the gap without reordering, so "b" still comes before "B".
    EXPECT_EQ(Json::ValueToString(o, false), L"{\"b\":\"replaced\",\"B\":true}");
}

TEST(JsonWrite, TextOfValuesTable)
{
    Object nested;
    nested.AddValue(L"list", Array());
    nested.AddValue(L"n", Variant());
    struct Case {
        Variant value;
        std::wstring escaped;
        std::wstring plain;
    };
    // Quotes, backslashes and control characters below 0x20 are escaped in both modes, while "/"
    // and 0x7f stay as they are. Escaped mode also writes non-ASCII characters as UTF-16 units:
    // U+1F600 less 0x10000 is 0xF600, whose upper ten bits give d83d and lower ten de00. A lone
    // surrogate or a bad UTF-8 byte becomes U+FFFD, and NaN and infinity, which JSON cannot
    // express, become null.
    const Case cases[] = {
        {Variant(L"caf\u00e9 \u20ac"), L"\"caf\\u00e9 \\u20ac\"", L"\"caf\u00e9 \u20ac\""},
        {Variant(L"\U0001F600"), L"\"\\ud83d\\ude00\"", L"\"\U0001F600\""},
        {Variant(L"q\"b\\s/\b\f\n\r\t\x01\x1f\x7f"), L"\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"",
         L"\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
        {Variant(std::wstring(1, static_cast<wchar_t>(0xD800))), L"\"\\ufffd\"", L"\"\ufffd\""},
        {Variant("n\xC3\xA9\xFF"), L"\"n\\u00e9\\ufffd\"", L"\"n\u00e9\ufffd\""},
        {Variant(std::numeric_limits<double>::quiet_NaN()), L"null", L"null"},
        {Variant(-std::numeric_limits<double>::infinity()), L"null", L"null"},
        {Variant(0.1), L"0.1", L"0.1"},
        {Variant(-0.0), L"-0", L"-0"},
        {Variant(1e21), L"1e+21", L"1e+21"},
        {Variant(false), L"false", L"false"},
        {Variant(nested), L"{\"list\":[],\"n\":null}", L"{\"list\":[],\"n\":null}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Json::ValueToString(c.value, true), c.escaped);
        EXPECT_EQ(Json::ValueToString(c.value, false), c.plain);
    }
}

TEST(JsonWrite, NumbersReadBackAsTheSameDouble)
{
    // The values sit at the edges of double: 5e-324 is the smallest subnormal, and
    // 9007199254740993 is 2^53 + 1, which the literal already rounds to 9007199254740992. The
    // comparison is exact, so one digit too few in the written text would fail it.
    const double numbers[] = {
        0.1, 1.0 / 3, 1e300, 5e-324, -2.2250738585072014e-308, 9007199254740993.0, 123456789.0};
    for (double n : numbers) {
        Variant back;
        NyxStringT<wchar_t> error;
        ASSERT_TRUE(Json::Parse(Json::ValueToString(n, false), back, error)) << n;
        EXPECT_EQ(back.AsNumber(), n);
    }
}

// Every valid document of the peer data set survives parse, write, parse in both writing modes.
TEST(JsonWrite, PeerDocumentsRoundTrip)
{
    std::string root = NyxTest::TestDataDir();
    // An empty root is replaced by a path that does not exist; otherwise the joined path would be
    // relative and could find a folder below the working directory.
    std::filesystem::path dir =
        std::filesystem::path(root.empty() ? "/nonexistent" : root) / "JSONTestSuite" / "test_parsing";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "the peer data set (JSONTestSuite) is absent";
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        // Only the y_ documents must parse. The others may be refused, and the ASSERT below would
        // then end the whole test.
        if (file.path().filename().string().rfind("y_", 0) != 0)
            continue;
        std::ifstream in(file.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Variant first;
        NyxStringT<wchar_t> error;
        ASSERT_TRUE(Json::Parse(std::string_view(text), first, error)) << file.path();
        for (bool escape : {true, false}) {
            Variant second;
            ASSERT_TRUE(Json::Parse(Json::ValueToString(first, escape), second, error))
                << file.path() << error.GetString();
            // Values are compared, not texts, since writing may change the form of a number: 1E3
            // comes back as 1000.
            EXPECT_EQ(first, second) << file.path();
        }
    }
}
