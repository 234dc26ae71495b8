// Json::Parse: RapidJSON's SAX reader, in its iterative mode, builds the Variant directly.
#include "NyxJson.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <string>
#include <type_traits>

namespace Json {

// Fills parsed objects without the name check of AddValue, then settles repeated names once the
// object is complete, so a large object parses in n log n rather than n squared.
class ObjectBuilder {
  public:
    // Moves the members from `first` on out of the parser's pending list into the object.
    static void TakeMembers(Object& object, std::vector<Object::Member>& pending, size_t first)
    {
        auto from = pending.begin() + static_cast<std::ptrdiff_t>(first);
        object.members.assign(std::make_move_iterator(from), std::make_move_iterator(pending.end()));
        pending.erase(from, pending.end());
    }

    // A repeated name keeps its first position and takes the last value, as AddValue would.
    static void SettleRepeatedNames(Object& object)
    {
        auto& members = object.members;
        std::vector<bool> dropped;
        if (members.size() <= SmallObject)
            dropped = RepeatsByPairs(members);
        else
            dropped = RepeatsBySorting(members);
        if (dropped.empty())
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

  private:
    using Members = std::vector<Object::Member>;
    // Up to this many members, comparing every pair is cheaper than sorting.
    static constexpr size_t SmallObject = 16;

    // Each finder moves a repeated name's later values onto its first member and marks the later
    // members; it gives an empty list when no name repeats.
    static std::vector<bool> RepeatsByPairs(Members& members)
    {
        std::vector<bool> dropped;
        for (size_t later = 1; later < members.size(); ++later) {
            for (size_t first = 0; first < later; ++first) {
                if ((!dropped.empty() && dropped[first]) ||
                    members[first].name.View() != members[later].name.View())
                    continue;
                if (dropped.empty())
                    dropped.resize(members.size());
                members[first].value = std::move(members[later].value);
                dropped[later] = true;
                break;
            }
        }
        return dropped;
    }

    static std::vector<bool> RepeatsBySorting(Members& members)
    {
        std::vector<size_t> order(members.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return members[a].name.View() < members[b].name.View(); });
        std::vector<bool> dropped;
        for (size_t i = 1; i < order.size(); ++i) {
            size_t first = order[i - 1], later = order[i];
            if (members[first].name.View() != members[later].name.View())
                continue;
            if (dropped.empty())
                dropped.resize(members.size());
            members[first].value = std::move(members[later].value);
            dropped[later] = true;
            order[i] = first;
        }
        return dropped;
    }
};

namespace {

using WideEncoding =
    std::conditional_t<sizeof(wchar_t) == 2, rapidjson::UTF16<wchar_t>, rapidjson::UTF32<wchar_t>>;
constexpr unsigned ParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                                rapidjson::kParseFullPrecisionFlag;

// A read-only stream over a text of known length; a zero inside the text reads like its end, which
// Parse then reports as an unexpected character.
template <typename CharType> class TextStream {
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

// Values of open containers wait in two pending lists, one for members and one for items, and move
// into their container in one piece when it closes: each container allocates once, at its size.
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
    bool String(const Ch* text, rapidjson::SizeType length, bool)
    {
        return Put(Variant(TextOf(text, length)));
    }
    bool Key(const Ch* text, rapidjson::SizeType length, bool)
    {
        open.back().key = TextOf(text, length);
        return true;
    }
    bool StartObject() { return Open(true); }
    bool StartArray() { return Open(false); }
    bool EndObject(rapidjson::SizeType)
    {
        Object object;
        ObjectBuilder::TakeMembers(object, members, open.back().first);
        ObjectBuilder::SettleRepeatedNames(object);
        open.pop_back();
        return Put(Variant(std::move(object)));
    }
    bool EndArray(rapidjson::SizeType count)
    {
        Array array;
        array.Reserve(count);
        auto from = items.begin() + static_cast<std::ptrdiff_t>(open.back().first);
        for (auto item = from; item != items.end(); ++item)
            array.Add(std::move(*item));
        items.erase(from, items.end());
        open.pop_back();
        return Put(Variant(std::move(array)));
    }

    bool TooDeep() const { return tooDeep; }
    Variant& Result() { return root; }

  private:
    struct Frame {
        bool object;
        size_t first; // where its values begin in the pending list
        NyxStringT<wchar_t> key;
    };

    bool Open(bool object)
    {
        if (open.size() >= static_cast<size_t>(MaxNestingDepth)) {
            tooDeep = true;
            return false;
        }
        open.push_back({object, object ? members.size() : items.size(), {}});
        return true;
    }

    bool Put(Variant&& value)
    {
        if (open.empty())
            root = std::move(value);
        else if (open.back().object)
            members.push_back({std::move(open.back().key), std::move(value)});
        else
            items.push_back(std::move(value));
        return true;
    }

    std::vector<Frame> open;
    std::vector<Object::Member> members;
    std::vector<Variant> items;
    Variant root;
    bool tooDeep = false;
};

// "line L, column C (offset O)": columns count characters, so a UTF-8 sequence is one column.
template <typename Ch> NyxStringT<wchar_t> Position(const Ch* text, size_t offset)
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
bool ParseText(const typename SourceEncoding::Ch* text, size_t length, Variant& value,
               NyxStringT<wchar_t>& error)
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
        problem =
            NyxStringT<wchar_t>(L"Nesting deeper than " + std::to_wstring(MaxNestingDepth) + L" levels.");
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
