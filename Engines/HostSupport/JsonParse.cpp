// Json::Parse: RapidJSON's SAX reader, in its iterative mode, builds the Variant directly.
#include "NyxJson.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <numeric>
#include <string>
#include <type_traits>

namespace Json {

// Fills parsed objects without the name check of AddValue, then settles repeated names once the
// object is complete, so a large object parses in n log n rather than n squared.
class ObjectBuilder {
  public:
    // Moves the members from the given starts on out of the parser's pending lists into the object.
    static void TakeMembers(Object& object, std::vector<NyxStringT<wchar_t>>& names, size_t firstName,
                            std::vector<Variant>& values, size_t firstValue)
    {
        MoveTail(names, firstName, object.names);
        MoveTail(values, firstValue, object.values);
    }

    // A repeated name keeps its first position and takes the last value, as AddValue would.
    static void SettleRepeatedNames(Object& object)
    {
        std::vector<bool> dropped =
            object.names.size() <= SmallObject ? RepeatsByPairs(object) : RepeatsBySorting(object);
        if (dropped.empty())
            return;
        size_t kept = 0;
        for (size_t i = 0; i < object.names.size(); ++i) {
            if (dropped[i])
                continue;
            if (kept != i) {
                object.names[kept] = std::move(object.names[i]);
                object.values[kept] = std::move(object.values[i]);
            }
            ++kept;
        }
        object.names.resize(kept);
        object.values.resize(kept);
    }

  private:
    // Up to this many members, comparing every pair is cheaper than sorting.
    static constexpr size_t SmallObject = 16;

    template <typename T> static void MoveTail(std::vector<T>& from, size_t first, std::vector<T>& to)
    {
        auto start = from.begin() + static_cast<std::ptrdiff_t>(first);
        to.assign(std::make_move_iterator(start), std::make_move_iterator(from.end()));
        from.erase(start, from.end());
    }

    // Moves a later value of a repeated name onto its first member and marks the later member.
    static void Merge(Object& object, size_t first, size_t later, std::vector<bool>& dropped)
    {
        if (dropped.empty())
            dropped.resize(object.names.size());
        object.values[first] = std::move(object.values[later]);
        dropped[later] = true;
    }

    // Each finder merges every repeated name and gives the marks, or nothing when no name repeats.
    static std::vector<bool> RepeatsByPairs(Object& object)
    {
        const auto& names = object.names;
        std::vector<bool> dropped;
        for (size_t later = 1; later < names.size(); ++later) {
            for (size_t first = 0; first < later; ++first) {
                if ((dropped.empty() || !dropped[first]) && names[first].View() == names[later].View()) {
                    Merge(object, first, later, dropped);
                    break;
                }
            }
        }
        return dropped;
    }

    static std::vector<bool> RepeatsBySorting(Object& object)
    {
        const auto& names = object.names;
        std::vector<size_t> order(names.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return names[a].View() < names[b].View(); });
        std::vector<bool> dropped;
        for (size_t i = 1; i < order.size(); ++i) {
            if (names[order[i - 1]].View() != names[order[i]].View())
                continue;
            Merge(object, order[i - 1], order[i], dropped);
            order[i] = order[i - 1];
        }
        return dropped;
    }
};

namespace {

using WideEncoding =
    std::conditional_t<sizeof(wchar_t) == 2, rapidjson::UTF16<char16_t>, rapidjson::UTF32<char32_t>>;
// Numbers come as their text and are converted by the standard library, which rounds correctly;
// the reader's own precise conversion misreads (and can crash on) some long numbers.
constexpr unsigned ParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                                rapidjson::kParseNumbersAsStringsFlag;

// A read-only stream over a text of known length, giving its units as the unsigned Ch the reader's
// encoding expects (a signed wchar_t would pass negative units off as valid code points). A zero
// inside the text reads like its end, which Parse then reports as an unexpected character.
template <typename Stored, typename CharType> class TextStream {
  public:
    using Ch = CharType;
    TextStream(const Stored* text, size_t length) : begin(text), current(text), end(text + length) {}
    Ch Peek() const { return current == end ? Ch() : Unit(*current); }
    Ch Take() { return current == end ? Ch() : Unit(*current++); }
    size_t Tell() const { return static_cast<size_t>(current - begin); }
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

  private:
    static Ch Unit(Stored unit) { return static_cast<Ch>(static_cast<std::make_unsigned_t<Stored>>(unit)); }

    const Stored* begin;
    const Stored* current;
    const Stored* end;
};

// Whether a number the conversion found out of range is below the smallest double rather than
// beyond the largest: by the decimal exponent of its first significant digit.
bool IsTinyNumber(std::string_view number)
{
    size_t i = number.front() == '-' ? 1 : 0;
    int64_t magnitude = 0;
    bool significant = false, fraction = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] == '.') {
            fraction = true;
            continue;
        }
        if (!significant && number[i] == '0') {
            if (fraction)
                --magnitude;
            continue;
        }
        significant = true;
        if (!fraction)
            ++magnitude;
    }
    int64_t exponent = 0;
    bool negative = i + 1 < number.size() && number[i + 1] == '-';
    for (++i; i < number.size(); ++i)
        if (number[i] >= '0' && number[i] <= '9')
            exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), int64_t(1) << 40);
    return magnitude + (negative ? -exponent : exponent) <= 0;
}

// Strings arrive as UTF-8 (the reader's own conversion to wide text garbles numbers kept as text).
// An escaped surrogate without its pair arrives as the three bytes that would encode it: it has no
// character and becomes one U+FFFD, as invalid text does everywhere.
NyxStringT<wchar_t> TextOf(const char* text, rapidjson::SizeType length)
{
    std::string_view bytes(text, length);
    if (bytes.find('\xED') == std::string_view::npos)
        return NyxStringT<wchar_t>(NyxPlatform::Utf8ToWide(bytes));
    std::string repaired;
    repaired.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        bool surrogate = static_cast<unsigned char>(bytes[i]) == 0xED && i + 2 < bytes.size() &&
                         (static_cast<unsigned char>(bytes[i + 1]) & 0xE0) == 0xA0;
        if (surrogate) {
            repaired += "\xEF\xBF\xBD";
            i += 2;
        } else {
            repaired += bytes[i];
        }
    }
    return NyxStringT<wchar_t>(NyxPlatform::Utf8ToWide(repaired));
}

// Values of open containers wait in pending lists (the values of both kinds in one, the names of
// object members in another) and move into their container in one piece when it closes: each
// container allocates once, at its size.
class VariantBuilder {
  public:
    using Ch = char;

    bool Null() { return Put(Variant()); }
    bool Bool(bool b) { return Put(Variant(b)); }
    // The reader hands numbers to RawNumber; the other number events are part of its interface.
    bool Int(int n) { return Put(Variant(static_cast<double>(n))); }
    bool Uint(unsigned n) { return Put(Variant(static_cast<double>(n))); }
    bool Int64(int64_t n) { return Put(Variant(static_cast<double>(n))); }
    bool Uint64(uint64_t n) { return Put(Variant(static_cast<double>(n))); }
    bool Double(double d) { return Put(Variant(d)); }
    // Numbers beyond the range of a double are refused; those too small for one become zero.
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool)
    {
        std::string_view number(text, length);
        double value = 0;
        auto result = std::from_chars(number.data(), number.data() + number.size(), value);
        if (result.ec == std::errc::result_out_of_range) {
            if (!IsTinyNumber(number)) {
                tooBig = true;
                return false;
            }
            value = number.front() == '-' ? -0.0 : 0.0;
        }
        return Put(Variant(value));
    }
    bool String(const Ch* text, rapidjson::SizeType length, bool)
    {
        return Put(Variant(TextOf(text, length)));
    }
    bool Key(const Ch* text, rapidjson::SizeType length, bool)
    {
        names.push_back(TextOf(text, length));
        return true;
    }
    bool StartObject() { return Open(); }
    bool StartArray() { return Open(); }
    bool EndObject(rapidjson::SizeType)
    {
        Object object;
        ObjectBuilder::TakeMembers(object, names, open.back().firstName, values, open.back().firstValue);
        ObjectBuilder::SettleRepeatedNames(object);
        open.pop_back();
        return Put(Variant(std::move(object)));
    }
    bool EndArray(rapidjson::SizeType count)
    {
        Array array;
        array.Reserve(count);
        auto from = values.begin() + static_cast<std::ptrdiff_t>(open.back().firstValue);
        for (auto item = from; item != values.end(); ++item)
            array.Add(std::move(*item));
        values.erase(from, values.end());
        open.pop_back();
        return Put(Variant(std::move(array)));
    }

    bool TooDeep() const { return tooDeep; }
    bool TooBig() const { return tooBig; }
    Variant& Result() { return root; }

  private:
    // Where an open container's names and values begin in the pending lists.
    struct Frame {
        size_t firstName;
        size_t firstValue;
    };

    bool Open()
    {
        if (open.size() >= static_cast<size_t>(MaxNestingDepth)) {
            tooDeep = true;
            return false;
        }
        open.push_back({names.size(), values.size()});
        return true;
    }

    bool Put(Variant&& value)
    {
        if (open.empty())
            root = std::move(value);
        else
            values.push_back(std::move(value));
        return true;
    }

    std::vector<Frame> open;
    std::vector<NyxStringT<wchar_t>> names;
    std::vector<Variant> values;
    Variant root;
    bool tooDeep = false;
    bool tooBig = false;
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

template <typename SourceEncoding, typename Stored>
bool ParseText(const Stored* text, size_t length, Variant& value, NyxStringT<wchar_t>& error)
{
    TextStream<Stored, typename SourceEncoding::Ch> stream(text, length);
    VariantBuilder builder;
    rapidjson::GenericReader<SourceEncoding, rapidjson::UTF8<char>> reader;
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
    else if (builder.TooBig())
        problem = NyxStringT<wchar_t>(rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig));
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
