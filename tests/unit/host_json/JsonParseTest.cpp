// Json::Parse: RFC 8259's grammar accepted and refused, error texts, nesting, names and strings.
#include "NyxJson.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using Json::Variant;

namespace {

// The compact text of what the input parsed to, or "error: ..." when it did not.
std::wstring Outcome(std::string_view utf8)
{
    Variant value;
    NyxStringT<wchar_t> error;
    if (!Json::Parse(NyxStringViewT<char>(utf8), value, error))
        return L"error: " + std::wstring(error.GetString());
    return Json::ValueToString(value, true).GetString();
}

bool Parses(std::string_view utf8)
{
    return Outcome(utf8).rfind(L"error: ", 0) != 0;
}

} // namespace

TEST(JsonParse, AcceptedInputsAndWhatTheyBecome)
{
    struct Case {
        std::string text;
        std::wstring value;
    };
    const Case cases[] = {
        {" {\"a\" : 1 ,\"b\":[true,false,null],\"c\":\"x\"}\r\n\t",
         L"{\"a\":1,\"b\":[true,false,null],\"c\":\"x\"}"},
        {"[]", L"[]"},
        {"{}", L"{}"},
        {"\"\"", L"\"\""},
        {"0", L"0"},
        {"-0", L"-0"},
        {"-0.0", L"-0"},
        {"1e-400", L"0"},
        {"-0.0000000000000000000000000000000000000000000000001e-300", L"-0"},
        {"0.000000000000000000000000000000000000000000000000000000000001", L"1e-60"},
        {"2.220446049250313e-16", L"2.220446049250313e-16"},
        {"0.000000000000000000000000", L"0"},
        {"-0." + std::string(300, '0') + "1", L"-1e-301"},
        {"0.184467440737095516159", L"0.1844674407370955"},
        {"128.74836467836484838364836483643636483648e-336", L"0"},
        {"1E3", L"1000"},
        {"1.5e-2", L"0.015"},
        {"-12.25", L"-12.25"},
        {"123456789012345678901234567890", L"1.2345678901234568e+29"},
        {"18446744073709551616", L"18446744073709551616"},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", L"\"\\\"\\\\/\\b\\f\\n\\r\\t\""},
        {"\"\\u00e9\\u20AC\"", L"\"\\u00e9\\u20ac\""},
        {"\"\xC3\xA9\"", L"\"\\u00e9\""},
        {"\"\\ud83d\\ude00\"", L"\"\\ud83d\\ude00\""},
        {"\"\\udc00\"", L"\"\\ufffd\""}, // an unpaired low surrogate has no character
        {"\"\\u0000\"", L"\"\\u0000\""},
        // A positive exponent past 308 is taken as far as the fraction's digits allow.
        {"0.000e311", L"0"},
        {"0." + std::string(400, '0') + "1e309", L"1e-92"},
        {"1" + std::string(307, '0'), L"1e+307"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.text), c.value) << c.text;
}

TEST(JsonParse, RefusedInputs)
{
    const std::string cases[] = {
        "",
        " ",
        "01",
        "1.",
        ".1",
        "+1",
        "1e",
        "-",
        "0x10",
        "[1,]",
        "{\"a\":1,}",
        "{'a':1}",
        "{a:1}",
        "NaN",
        "Infinity",
        "-Infinity",
        "[1 2]",
        "1 2",
        "tru",
        "nul",
        "[",
        "]",
        "{\"a\"}",
        "{\"a\":}",
        "{1:2}",
        "/*c*/1",
        "[1]//c",
        "\"\t\"",
        "\"\n\"",
        "\"\\x\"",
        "\"\\u12\"",
        "\"abc",
        "\"\\ud800\"",
        "\"\\ud800\\u0041\"",
        "\xEF\xBB\xBF{}",
        "1e400",
        "-123456789e301",
        "0e309",
        "0.000e312",
        "2" + std::string(308, '0') + "e-300",
        "\"\xFF\"",
        "\"\xC0\xAF\"",
        "\"\xED\xA0\x80\"",
        std::string("1\0", 2),
        std::string("[1,\0 2]", 7),
        std::string("\0", 1),
    };
    for (const std::string& c : cases)
        EXPECT_FALSE(Parses(c)) << c;
}

TEST(JsonParse, ErrorTextNamesTheProblemAndWhereItIs)
{
    EXPECT_EQ(Outcome("{\n  \"a\": tru\n}"),
              L"error: JSON parse error at line 2, column 11 (offset 12): Invalid value.");
    // Columns count characters, not bytes.
    EXPECT_EQ(
        Outcome("[\"\xC3\xA9\xC3\xA9\" x]"),
        L"error: JSON parse error at line 1, column 7 (offset 8): Missing a comma or ']' after an array "
        L"element.");
    EXPECT_EQ(Outcome(std::string("[1]\0[2]", 7)),
              L"error: JSON parse error at line 1, column 4 (offset 3): Unexpected zero character.");
    EXPECT_EQ(Outcome(""), L"error: JSON parse error at line 1, column 1 (offset 0): The document is empty.");
}

TEST(JsonParse, NestingIsLimitedWithoutExhaustingTheStack)
{
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(Parses(nested(Json::MaxNestingDepth)));
    std::wstring tooDeep = Outcome(nested(Json::MaxNestingDepth + 1));
    EXPECT_NE(tooDeep.find(L"Nesting deeper than 512 levels."), std::wstring::npos) << tooDeep;
    EXPECT_NE(tooDeep.find(L"offset 512"), std::wstring::npos) << tooDeep;
    EXPECT_FALSE(Parses(std::string(1000000, '[')));
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(Parses(objects));
}

TEST(JsonParse, ObjectsKeepTheirOrderAndARepeatedNameItsFirstPlaceWithTheLastValue)
{
    EXPECT_EQ(Outcome("{\"z\":1,\"a\":2,\"m\":3}"), L"{\"z\":1,\"a\":2,\"m\":3}");
    EXPECT_EQ(Outcome("{\"a\":1,\"b\":2,\"a\":3,\"c\":4,\"a\":5}"), L"{\"a\":5,\"b\":2,\"c\":4}");
    // A large object, and names written once plainly and once escaped.
    std::string large = "{", settled = "{";
    for (int i = 0; i < 40; ++i)
        large += (i ? ",\"k" : "\"k") + std::to_string(i % 25) + "\":" + std::to_string(i);
    for (int i = 0; i < 25; ++i)
        settled += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i < 15 ? i + 25 : i);
    EXPECT_EQ(Outcome(large + "}"), std::wstring(settled.begin(), settled.end()) + L"}");
    EXPECT_EQ(Outcome("[{\"a\":1,\"\\u0061\":2},{\"b\":3,\"a\":4}]"), L"[{\"a\":2},{\"b\":3,\"a\":4}]");
    // Objects inside an object that use its names, between and after its repeats; records of one
    // kind, each with its repeat.
    const char* nested[][2] = {
        {"{\"a\":1,\"b\":{\"a\":2},\"a\":3}", "{\"a\":3,\"b\":{\"a\":2}}"},
        {"{\"a\":{\"a\":{\"a\":1,\"a\":2}},\"a\":[{\"a\":3}]}", "{\"a\":[{\"a\":3}]}"},
        {"{\"a\":1,\"a\":2,\"b\":{\"a\":3,\"b\":4}}", "{\"a\":2,\"b\":{\"a\":3,\"b\":4}}"},
        {"[{\"a\":1,\"b\":2,\"a\":3},{\"a\":4,\"b\":5,\"a\":6},{\"a\":7,\"b\":8}]",
         "[{\"a\":3,\"b\":2},{\"a\":6,\"b\":5},{\"a\":7,\"b\":8}]"},
    };
    for (const auto& [text, settled] : nested)
        EXPECT_EQ(Outcome(text), NyxStringT<wchar_t>(settled).Std()) << text;
}

TEST(JsonParse, WideAndNarrowTextParseAlikeAndFailureLeavesTheValue)
{
    Variant wide, narrow;
    NyxStringT<wchar_t> error;
    ASSERT_TRUE(Json::Parse(L"{\"k\":[\"\u00e9\U0001F600\",2.5]}", wide, error));
    ASSERT_TRUE(Json::Parse("{\"k\":[\"\xC3\xA9\xF0\x9F\x98\x80\",2.5]}", narrow, error));
    EXPECT_EQ(wide, narrow);
    const Json::Array& items = wide.AsObject().GetValue(L"k")->AsArray();
    EXPECT_EQ(items.GetAt(0).AsString(), L"\u00e9\U0001F600");
    EXPECT_EQ(items.GetAt(1).AsNumber(), 2.5);
    EXPECT_TRUE(error.IsEmpty());

    Variant kept(L"before");
    EXPECT_FALSE(Json::Parse(L"[1,", kept, error));
    EXPECT_EQ(kept, Variant(L"before"));
    EXPECT_FALSE(error.IsEmpty());
    // A zero inside wide text ends nothing early.
    EXPECT_FALSE(Json::Parse(NyxStringViewT<wchar_t>(L"1\0 2", 4), kept, error));
    // A surrogate unit of 32-bit text has no character; 16-bit text needs its pairs whole.
    const wchar_t high = static_cast<wchar_t>(0xD800), low = static_cast<wchar_t>(0xDC00);
    const wchar_t pair[] = {L'"', high, low, L'"'}, reversed[] = {L'"', low, high, L'"'};
    Variant units;
    ASSERT_TRUE(Json::Parse(NyxStringViewT<wchar_t>(pair, 4), units, error));
    if constexpr (sizeof(wchar_t) == 4) {
        EXPECT_EQ(units.AsString(), L"\uFFFD\uFFFD");
        EXPECT_TRUE(Json::Parse(NyxStringViewT<wchar_t>(reversed, 4), units, error));
    } else {
        EXPECT_EQ(units.AsString(), NyxStringT<wchar_t>(pair + 1, 2));
        EXPECT_FALSE(Json::Parse(NyxStringViewT<wchar_t>(reversed, 4), units, error));
    }
    // Units that are no code point are refused, not carried into the value.
    if constexpr (sizeof(wchar_t) == 4) {
        for (wchar_t unit : {static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)}) {
            const wchar_t text[] = {L'"', unit, L'"'};
            EXPECT_FALSE(Json::Parse(NyxStringViewT<wchar_t>(text, 3), kept, error))
                << static_cast<long>(unit);
        }
    }
}

// The peer data set: every y_ case parses, every n_ case is refused, i_ cases either way.
// Strings of every length are held in the value or in memory of their own by their length in UTF-8
// (23 bytes fit in the value); either way their text, kind, equality and copies are the same. As
// member names they read back alike.
TEST(JsonParse, StringsAroundTheLengthHeldInTheValueComeBackWhole)
{
    struct Case {
        std::string json;  // the string's JSON text, without its quotes
        std::wstring text; // what it reads back as
    };
    const std::string a21(21, 'a'), a22(22, 'a'), a23(23, 'a');
    const std::wstring w21(21, L'a'), w22(22, L'a'), w23(23, L'a');
    const Case cases[] = {
        {"abc", L"abc"},
        {"abcd", L"abcd"},
        {a23, w23},
        {a23 + "b", w23 + L"b"},
        {a21 + "\xC3\xA9", w21 + L"\u00e9"}, // 23 bytes
        {a22 + "\xC3\xA9", w22 + L"\u00e9"}, // 24 bytes
        {"ab\xF0\x9F\x98\x80", L"ab\U0001F600"}, // a pair of 16-bit units
        {a21 + "\\ud83d\\ude00", w21 + L"\U0001F600"}, // 25 bytes once decoded
        {"x\\u0000y\\n\\\"z\\u20ac", std::wstring(L"x\0y\n\"z\u20ac", 7)},
        {"\\udc00\\udc00", L"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        const std::string doc = "[\"" + c.json + "\",{\"k\":\"" + c.json + "\",\"" + c.json + "\":1}]";
        Variant narrow, wide;
        NyxStringT<wchar_t> error;
        ASSERT_TRUE(Json::Parse(std::string_view(doc), narrow, error)) << doc;
        ASSERT_TRUE(Json::Parse(NyxStringT<wchar_t>(doc.c_str()), wide, error)) << doc;
        const Variant& item = narrow.AsArray().GetAt(0);
        EXPECT_TRUE(item.IsString()) << doc;
        EXPECT_EQ(item.GetKind(), Json::Kind::String) << doc;
        EXPECT_EQ(item.AsString().Std(), c.text) << doc;
        EXPECT_EQ(item, Variant(NyxStringT<wchar_t>(c.text))) << doc;
        EXPECT_EQ(Variant(NyxStringT<wchar_t>(c.text)), item) << doc;
        EXPECT_NE(item, Variant(NyxStringT<wchar_t>(c.text + L"!"))) << doc;
        EXPECT_EQ(narrow, wide) << doc;
        EXPECT_EQ(wide.AsArray().GetAt(1).AsObject().GetValue(L"k")->AsString().Std(), c.text) << doc;
        EXPECT_EQ(narrow.AsArray().GetAt(1).AsObject().GetValueName(1).Std(), c.text) << doc;
        // A copy and a value assigned over keep the text; the reference read first stays valid.
        const NyxStringT<wchar_t>& read = item.AsString();
        Variant copy = item;
        Variant assigned(L"before");
        assigned = copy;
        copy = Variant(1.0);
        EXPECT_EQ(assigned.AsString().Std(), c.text) << doc;
        EXPECT_EQ(read.Std(), c.text) << doc;
        EXPECT_EQ(Json::ValueToString(narrow, false), Json::ValueToString(wide, false)) << doc;
    }
}

// Threads that read one parsed string at once get the same text.
TEST(JsonParse, ReadersOfOneStringInThreadsShareItsText)
{
    Variant value;
    NyxStringT<wchar_t> error;
    ASSERT_TRUE(Json::Parse(std::string_view("[\"caf\u00e9 au lait\"]"), value, error));
    const Variant& item = value.AsArray().GetAt(0);
    std::vector<const NyxStringT<wchar_t>*> seen(8);
    std::vector<std::thread> readers;
    for (auto& slot : seen)
        readers.emplace_back([&item, &slot] { slot = &item.AsString(); });
    for (auto& reader : readers)
        reader.join();
    for (const auto* text : seen) {
        EXPECT_EQ(text, seen[0]);
        EXPECT_EQ(text->Std(), L"caf\u00e9 au lait");
    }
}

TEST(JsonParse, PeerTestSuite)
{
    std::string root = NyxTest::TestDataDir();
    if (root.empty())
        GTEST_SKIP() << "the peer data set folder is absent";
    std::filesystem::path dir = std::filesystem::path(root) / "JSONTestSuite" / "test_parsing";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "JSONTestSuite/test_parsing is absent";
    int checked = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        std::string name = file.path().filename().string();
        std::ifstream in(file.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bool parsed = Parses(text);
        if (name.rfind("y_", 0) == 0) {
            EXPECT_TRUE(parsed) << name;
        } else if (name.rfind("n_", 0) == 0) {
            EXPECT_FALSE(parsed) << name;
        }
        ++checked;
    }
    EXPECT_GT(checked, 300);
}
