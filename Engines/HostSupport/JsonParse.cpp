// Json::Parse: RapidJSON's SAX reader, in its iterative mode, builds the Variant directly.
#include "NyxJson.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <type_traits>

namespace Json {

// Appends parsed members without the name check of AddValue, then settles repeated names once the
// object is complete, so a large object parses in n log n rather than n squared.
class ObjectBuilder {
public:
    static void Append(Object& object, NyxStringT<wchar_t>&& name, Variant&& value)
    {
        object.members.push_back({std::move(name), std::move(value)});
    }

    // A repeated name keeps its first position and takes the last value, as AddValue would.
    static void SettleRepeatedNames(Object& object)
    {
        auto& members = object.members;
        if (members.size() < 2)
            return;
        std::vector<size_t> order(members.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return members[a].name.View() < members[b].name.View(); });
        std::vector<bool> dropped(members.size());
        bool any = false;
        for (size_t i = 1; i < order.size(); ++i) {
            size_t first = order[i - 1], later = order[i];
            if (members[first].name.View() != members[later].name.View())
                continue;
            members[first].value = std::move(members[later].value);
            dropped[later] = true;
            order[i] = first;
            any = true;
        }
        if (!any)
            return;
        size_t kept = 0;
        for (size_t i = 0; i < members.size(); ++i) {
            if (dropped[i])
                continue;
            if (kept != i)
                members[kept] = std::move(members[i]);
            ++kept;
        }
        members.resize(kept);
    }
};

namespace {

using WideEncoding = std::conditional_t<sizeof(wchar_t) == 2, rapidjson::UTF16<wchar_t>, rapidjson::UTF32<wchar_t>>;
constexpr unsigned ParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;

// A read-only stream over a text of known length; a zero inside the text reads like its end, which
// Parse then reports as an unexpected character.
template <typename CharType>
class TextStream {
public:
    using Ch = CharType;
    TextStream(const Ch* text, size_t length) : begin(text), current(text), end(text + length) {}
    Ch Peek() const { return current == end ? Ch() : *current; }
    Ch Take() { return current == end ? Ch() : *current++; }
    size_t Tell() const { return static_cast<size_t>(current - begin); }
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    const Ch* begin;
    const Ch* current;
    const Ch* end;
};

// Unpaired surrogates have no character to stand for; they become U+FFFD like any invalid text.
NyxStringT<wchar_t> TextOf(const wchar_t* text, rapidjson::SizeType length)
{
    std::wstring s(text, length);
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<uint32_t>(s[i]);
        if (c < 0xD800 || c > 0xDFFF)
            continue;
        bool pairs = sizeof(wchar_t) == 2 && c <= 0xDBFF && i + 1 < s.size() &&
                     static_cast<uint32_t>(s[i + 1]) >= 0xDC00 && static_cast<uint32_t>(s[i + 1]) <= 0xDFFF;
        if (pairs)
            ++i;
        else
            s[i] = static_cast<wchar_t>(0xFFFD);
    }
    return NyxStringT<wchar_t>(std::move(s));
}

class VariantBuilder {
public:
    using Ch = wchar_t;

    bool Null() { return Put(Variant()); }
    bool Bool(bool b) { return Put(Variant(b)); }
    bool Int(int n) { return Put(Variant(static_cast<double>(n))); }
    bool Uint(unsigned n) { return Put(Variant(static_cast<double>(n))); }
    bool Int64(int64_t n) { return Put(Variant(static_cast<double>(n))); }
    bool Uint64(uint64_t n) { return Put(Variant(static_cast<double>(n))); }
    bool Double(double d) { return Put(Variant(d)); }
    bool RawNumber(const Ch*, rapidjson::SizeType, bool) { return false; }
    bool String(const Ch* text, rapidjson::SizeType length, bool) { return Put(Variant(TextOf(text, length))); }
    bool Key(const Ch* text, rapidjson::SizeType length, bool)
    {
        open.back().key = TextOf(text, length);
        return true;
    }
    bool StartObject() { return Open(Object()); }
    bool StartArray() { return Open(Array()); }
    bool EndObject(rapidjson::SizeType)
    {
        ObjectBuilder::SettleRepeatedNames(*open.back().container.MutableObject());
        return Close();
    }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    bool TooDeep() const { return tooDeep; }
    Variant& Result() { return root; }

private:
    struct Frame {
        Variant container;
        NyxStringT<wchar_t> key;
    };

    bool Open(Variant container)
    {
        if (open.size() >= static_cast<size_t>(MaxNestingDepth)) {
            tooDeep = true;
            return false;
        }
        open.push_back({std::move(container), {}});
        return true;
    }

    bool Close()
    {
        Variant done = std::move(open.back().container);
        open.pop_back();
        return Put(std::move(done));
    }

    bool Put(Variant&& value)
    {
        if (open.empty())
            root = std::move(value);
        else if (Array* array = open.back().container.MutableArray())
            array->Add(std::move(value));
        else
            ObjectBuilder::Append(*open.back().container.MutableObject(), std::move(open.back().key),
                                  std::move(value));
        return true;
    }

    std::vector<Frame> open;
    Variant root;
    bool tooDeep = false;
};

// "line L, column C (offset O)": columns count characters, so a UTF-8 sequence is one column.
template <typename Ch>
NyxStringT<wchar_t> Position(const Ch* text, size_t offset)
{
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == Ch('\n')) {
            ++line;
            column = 1;
        } else if (sizeof(Ch) > 1 || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return NyxStringT<wchar_t>(L"line " + std::to_wstring(line) + L", column " + std::to_wstring(column) +
                               L" (offset " + std::to_wstring(offset) + L")");
}

template <typename SourceEncoding>
bool ParseText(const typename SourceEncoding::Ch* text, size_t length, Variant& value, NyxStringT<wchar_t>& error)
{
    TextStream<typename SourceEncoding::Ch> stream(text, length);
    VariantBuilder builder;
    rapidjson::GenericReader<SourceEncoding, WideEncoding> reader;
    rapidjson::ParseResult result = reader.template Parse<ParseFlags>(stream, builder);
    size_t offset = result ? stream.Tell() : result.Offset();
    if (result && offset == length) {
        value = std::move(builder.Result());
        return true;
    }
    NyxStringT<wchar_t> problem;
    if (builder.TooDeep())
        problem = NyxStringT<wchar_t>(L"Nesting deeper than " + std::to_wstring(MaxNestingDepth) + L" levels.");
    else if (offset < length && text[offset] == 0)
        problem = L"Unexpected zero character.";
    else
        problem = NyxStringT<wchar_t>(rapidjson::GetParseError_En(result.Code()));
    error = L"JSON parse error at " + Position(text, offset) + L": " + problem;
    return false;
}

} // namespace

bool Parse(NyxStringViewT<wchar_t> text, Variant& value, NyxStringT<wchar_t>& error)
{
    return ParseText<WideEncoding>(text.View().data(), text.View().size(), value, error);
}

bool Parse(NyxStringViewT<char> utf8, Variant& value, NyxStringT<wchar_t>& error)
{
    return ParseText<rapidjson::UTF8<char>>(utf8.View().data(), utf8.View().size(), value, error);
}

} // namespace Json
