// Text conversions and JSON parsing of the host support, beside RapidJSON's own DOM on the same
// bytes: UTF-8 -> wide and wide -> UTF-8 over a 4 MiB mixed-script text, and a 4 MiB JSON document;
// case-insensitive comparison and lower-casing of that text (wide) through the Unicode tables.
// JsonParseVersusRapidJson runs Json::Parse and RapidJSON's DOM parse in turn on the document and
// sets the counter "ratio" (RapidJSON's time over ours; goal: at least 0.6).
#include "NyxJson.h"
#include "NyxString.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

constexpr size_t TargetSize = 4 << 20;

// ASCII with Latin, Cyrillic, CJK and emoji mixed in: one- to four-byte sequences.
const std::string& MixedText()
{
    static const std::string text = [] {
        const char* words[] = {"plain ascii words ",
                               "caf\xC3\xA9 na\xC3\xAFve ",
                               "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ",
                               "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ",
                               "\xF0\x9F\x98\x80 ",
                               "line\n"};
        std::string s;
        for (size_t i = 0; s.size() < TargetSize; ++i)
            s += words[(i * 7) % 6];
        return s;
    }();
    return text;
}

// An array of records such as a web service returns: names, texts with escapes, numbers, flags,
// nested lists.
const std::string& Document()
{
    static const std::string doc = [] {
        std::string s = "[";
        for (int i = 0; s.size() < TargetSize; ++i) {
            if (i)
                s += ",";
            s += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
                 "\",\"title\":\"Caf\\u00e9 \xE6\x97\xA5\xE6\x9C\xAC \\\"quoted\\\"\\n\",\"price\":" +
                 std::to_string(i * 0.37) + ",\"ratio\":1.5e-3,\"active\":" + (i % 2 ? "true" : "false") +
                 ",\"tags\":[\"a\",\"bb\",\"ccc\"],\"parent\":null}";
        }
        return s + "]";
    }();
    return doc;
}

// Json::Parse validates UTF-8 and rounds numbers correctly: RapidJSON's nearest modes.
constexpr unsigned StrictFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;

void Utf8ToWide(benchmark::State& state)
{
    const std::string& text = MixedText();
    for (auto _ : state) {
        NyxStringT<wchar_t> wide(text.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(wide.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void WideToUtf8(benchmark::State& state)
{
    const std::string& text = MixedText();
    NyxStringT<wchar_t> wide(text.data(), static_cast<int>(text.size()));
    for (auto _ : state) {
        NyxStringT<char> narrow(wide);
        benchmark::DoNotOptimize(narrow.GetString());
    }
    // Counted in UTF-8 bytes, as the other direction is.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void JsonParseUtf8(benchmark::State& state)
{
    const std::string& doc = Document();
    for (auto _ : state) {
        Json::Variant value;
        NyxStringT<wchar_t> error;
        if (!Json::Parse(std::string_view(doc), value, error))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void JsonParseWide(benchmark::State& state)
{
    const std::string& doc = Document();
    NyxStringT<wchar_t> wide(doc.data(), static_cast<int>(doc.size()));
    for (auto _ : state) {
        Json::Variant value;
        NyxStringT<wchar_t> error;
        if (!Json::Parse(wide, value, error))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// RapidJSON's DOM with its own defaults, and validating with precise numbers.
template <unsigned Flags> void RapidJsonDom(benchmark::State& state)
{
    const std::string& doc = Document();
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse<Flags>(doc.data(), doc.size());
        if (d.HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// RapidJSON's DOM holding wide strings, as the Variant does, from the same UTF-8 bytes.
void RapidJsonDomWide(benchmark::State& state)
{
    const std::string& doc = Document();
    using WideDocument = rapidjson::GenericDocument<rapidjson::UTF32<wchar_t>>;
    for (auto _ : state) {
        WideDocument d;
        rapidjson::MemoryStream bytes(doc.data(), doc.size());
        d.ParseStream<StrictFlags, rapidjson::UTF8<>>(bytes);
        if (d.HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

double SecondsOf(void (*work)(const std::string&), const std::string& doc)
{
    const auto start = std::chrono::steady_clock::now();
    work(doc);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each side parses the document into its DOM and frees it again.
void ParseWithJson(const std::string& doc)
{
    Json::Variant value;
    NyxStringT<wchar_t> error;
    if (!Json::Parse(std::string_view(doc), value, error))
        throw std::runtime_error("Json::Parse failed");
    benchmark::DoNotOptimize(value);
}

void ParseWithRapidJson(const std::string& doc)
{
    rapidjson::Document d;
    d.Parse<StrictFlags>(doc.data(), doc.size());
    if (d.HasParseError())
        throw std::runtime_error("RapidJSON failed");
    benchmark::DoNotOptimize(d);
}

// Both in turn in every iteration, so that both see the same machine. RapidJSON validates UTF-8
// and rounds numbers correctly, as Json::Parse does.
void JsonParseVersusRapidJson(benchmark::State& state)
{
    const std::string& doc = Document();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double our = SecondsOf(ParseWithJson, doc);
        theirs += SecondsOf(ParseWithRapidJson, doc);
        ours += our;
        state.SetIterationTime(our);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    state.counters["ratio"] = theirs / ours;
    state.counters["goal"] = 0.6;
}

// The mixed text against its upper-cased copy, which compares equal all the way.
void CompareNoCaseMixed(benchmark::State& state)
{
    const NyxStringT<wchar_t> text(NyxStringT<char>(MixedText().c_str()));
    NyxStringT<wchar_t> upper = text;
    upper.MakeUpper();
    for (auto _ : state)
        benchmark::DoNotOptimize(text.CompareNoCase(upper));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * text.GetLength());
}

void MakeLowerMixed(benchmark::State& state)
{
    const NyxStringT<wchar_t> text(NyxStringT<char>(MixedText().c_str()));
    for (auto _ : state) {
        NyxStringT<wchar_t> copy = text;
        benchmark::DoNotOptimize(copy.MakeLower());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * text.GetLength());
}

} // namespace

BENCHMARK(CompareNoCaseMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(MakeLowerMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf8ToWide)->Unit(benchmark::kMillisecond);
BENCHMARK(WideToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonParseVersusRapidJson)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(JsonParseUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonParseWide)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(RapidJsonDom, rapidjson::kParseDefaultFlags)
    ->Name("RapidJsonDom/default")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(RapidJsonDom, StrictFlags)->Name("RapidJsonDom/strict")->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJsonDomWide)->Unit(benchmark::kMillisecond);
