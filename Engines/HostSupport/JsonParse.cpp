// Json::Parse: one pass over the text builds the Variant directly, without recursion whatever the
// nesting. A refused text is described by RapidJSON's reader (JsonReader.h), which accepts exactly
// what this parser accepts.
#include "NyxJson.h"

#include "JsonNameTable.h"
#include "JsonNumber.h"
#include "JsonReader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <type_traits>

namespace Json {

// Makes parsed containers from the items the parser collected: an object without the name check of
// AddValue, settling repeated names once it is complete, so a large object parses in n log n rather
// than n squared. The names of one document are shared: equal names are the same pointer.
class ContainerBuilder {
  public:
    using Name = Object::SharedName;
    using Member = Object::Member;
    using Items = std::vector<Variant>;
    using Members = std::vector<Member>;

    // The array of the items read, in room that fits them (Tight).
    static Array MakeArray(Items&& items)
    {
        Array array;
        array.items = Tight(std::move(items));
        return array;
    }

    // The object of the members read, in room that fits them (Tight). `mayRepeat`: whether the
    // members may repeat a name (when false, the parser knows they do not).
    static Object MakeObject(Members&& members, bool mayRepeat)
    {
        Object object;
        object.members = Tight(std::move(members));
        if (mayRepeat)
            SettleRepeatedNames(object.members);
        return object;
    }

  private:
    // The items kept where they are when their room is at most a quarter more than their count
    // (so a long array that grew is not copied once more), otherwise moved into room of their count.
    template <typename Vector> static Vector Tight(Vector&& items)
    {
        if (items.capacity() - items.size() <= items.size() / 4)
            return std::move(items);
        return Vector(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    }

    // Up to this many members, comparing every pair is cheaper than sorting.
    static constexpr size_t SmallObject = 16;

    // A repeated name keeps its first position and takes the last value, as AddValue would.
    static void SettleRepeatedNames(Members& members)
    {
        if (members.size() <= SmallObject && !AnyRepeatedName(members))
            return;
        std::vector<bool> dropped =
            members.size() <= SmallObject ? RepeatsByPairs(members) : RepeatsBySorting(members);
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
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
    }

    // Whether a small object repeats a name: most do not.
    static bool AnyRepeatedName(const Members& members)
    {
        for (size_t later = 1; later < members.size(); ++later)
            for (size_t first = 0; first < later; ++first)
                if (members[first].name == members[later].name)
                    return true;
        return false;
    }

    // Moves a later value of a repeated name onto its first member and marks the later member.
    static void Merge(Members& members, size_t first, size_t later, std::vector<bool>& dropped)
    {
        if (dropped.empty())
            dropped.resize(members.size());
        members[first].value = std::move(members[later].value);
        dropped[later] = true;
    }

    // Each finder merges every repeated name and gives the marks, or nothing when no name repeats.
    static std::vector<bool> RepeatsByPairs(Members& members)
    {
        std::vector<bool> dropped;
        for (size_t later = 1; later < members.size(); ++later) {
            for (size_t first = 0; first < later; ++first) {
                if ((dropped.empty() || !dropped[first]) && members[first].name == members[later].name) {
                    Merge(members, first, later, dropped);
                    break;
                }
            }
        }
        return dropped;
    }

    static std::vector<bool> RepeatsBySorting(Members& members)
    {
        std::vector<size_t> order(members.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return std::less<>()(members[a].name.get(), members[b].name.get());
        });
        std::vector<bool> dropped;
        for (size_t i = 1; i < order.size(); ++i) {
            if (members[order[i - 1]].name != members[order[i]].name)
                continue;
            Merge(members, order[i - 1], order[i], dropped);
            order[i] = order[i - 1];
        }
        return dropped;
    }
};

// The parser's way to the strings a Variant holds in itself (Variant befriends it). A parsed string
// of at most Short::Capacity bytes of UTF-8 is held so, without memory of its own; a longer one, or
// one the standard string holds in itself anyway, is a wide string (TreeParser::PutText).
class ParsedText {
  public:
    using Short = Variant::ShortText;
};

namespace {

constexpr wchar_t Replacement = 0xFFFD;

// Wide strings of at most this many units need no memory of their own in libstdc++'s string.
constexpr size_t InPlaceWide = 15 / sizeof(wchar_t);

// The UTF-8 of wide text of `length` units into `utf8`: false when it takes more than the room of a
// short text or a unit has no character of its own.
bool ShortUtf8(const wchar_t* units, size_t length, char* utf8, size_t& used)
{
    used = 0;
    for (size_t i = 0; i < length; ++i) {
        char32_t c = static_cast<std::make_unsigned_t<wchar_t>>(units[i]);
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
            const char32_t low = static_cast<std::make_unsigned_t<wchar_t>>(units[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return false;
        const size_t size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (used + size > ParsedText::Short::Capacity)
            return false;
        if (size == 1) {
            utf8[used++] = static_cast<char>(c);
            continue;
        }
        static constexpr unsigned char Lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
        for (size_t k = size; k-- > 1;) {
            utf8[used + k] = static_cast<char>(0x80 | (c & 0x3F));
            c >>= 6;
        }
        utf8[used] = static_cast<char>(Lead[size] | c);
        used += size;
    }
    return true;
}

// The bytes that stand for themselves in a UTF-8 string: ASCII but controls, quote and backslash.
struct PlainByteTable {
    constexpr PlainByteTable()
    {
        for (int c = 0x20; c < 0x80; ++c)
            plain[c] = c != '"' && c != '\\';
    }
    bool plain[256] = {};
};
constexpr PlainByteTable PlainBytes;

// How many of the 8 bytes from `bytes` stand for themselves before the first that does not (8 when
// all do). Each test below marks the high bit of a byte it matches; a borrow can mark bytes past a
// true match, never before one, so the lowest mark is the first such byte.
size_t PlainBytesIn8(const char* bytes)
{
    constexpr uint64_t Ones = 0x0101010101010101ull, Highs = Ones * 0x80;
    uint64_t v;
    std::memcpy(&v, bytes, sizeof v);
    const auto zeroByte = [](uint64_t x) { return (x - Ones) & ~x & Highs; };
    const uint64_t marks = (v & Highs) | ((v - Ones * 0x20) & ~v & Highs) | zeroByte(v ^ (Ones * '"')) |
                           zeroByte(v ^ (Ones * '\\'));
    return marks ? static_cast<size_t>(std::countr_zero(marks)) / 8 : 8;
}

// The wide units of well-formed UTF-8.
size_t WideLength(std::string_view utf8)
{
    size_t units = 0;
    for (const char byte : utf8) {
        const auto code = static_cast<unsigned char>(byte);
        if ((code & 0xC0) != 0x80)
            units += sizeof(wchar_t) == 2 && code >= 0xF0 ? 2 : 1;
    }
    return units;
}

// RFC 8259 text of UTF-8 (char) or wide (wchar_t) units to a Variant. An open container collects
// its items in room for as many as the last container closed at its depth had (records of one kind
// have one size), so that it usually closes at its size without moving its items again; one that
// does not fit grows, and is moved into room of its size when it would waste more than a quarter
// (ContainerBuilder::Tight). Strings of plain units are taken as they stand; others are decoded
// into one scratch text first, UTF-8 when the text is UTF-8 and wide when it is wide.
template <typename Unit> class TreeParser {
  public:
    TreeParser(const Unit* text, size_t length) : p(text), end(text + length) {}

    // Whether the whole text is one valid value (then in Result()).
    bool Run()
    {
        for (;;) {
            Step step = ReadValue();
            if (step == Step::Failed)
                return false;
            if (step == Step::Opened)
                continue;
            // A value is complete: go on in the containers it is the last value of.
            for (;;) {
                SkipWhitespace();
                if (open.empty())
                    return p == end;
                const bool object = open.back().object;
                if (Skip(',')) {
                    if (object && !ReadName())
                        return false;
                    break;
                }
                if (!Skip(object ? '}' : ']'))
                    return false;
                Close();
            }
        }
    }

    Variant& Result() { return root; }

  private:
    // Units as code values (a signed wchar_t would pass negative units off as code points).
    using Code = std::make_unsigned_t<Unit>;

    enum class Step { Failed, Opened, Done };

    // An open container: its items so far and, in an object, the name of the member being read,
    // the object's number and whether a name was seen to repeat.
    struct Frame {
        bool object = false;
        bool repeats = false;
        uint64_t number = 0;
        ContainerBuilder::Name name;
        ContainerBuilder::Members members;
        ContainerBuilder::Items items;
    };

    Code Peek() const { return static_cast<Code>(*p); }
    bool Skip(char c)
    {
        if (p == end || Peek() != static_cast<Code>(c))
            return false;
        ++p;
        return true;
    }
    void SkipWhitespace()
    {
        while (p != end && (Peek() == ' ' || Peek() == '\n' || Peek() == '\r' || Peek() == '\t'))
            ++p;
    }
    bool SkipDigits()
    {
        const Unit* first = p;
        while (p != end && Peek() >= '0' && Peek() <= '9')
            ++p;
        return p != first;
    }

    Step ReadValue()
    {
        SkipWhitespace();
        if (p == end)
            return Step::Failed;
        switch (Peek()) {
        case '{':
            ++p;
            return Open(true);
        case '[':
            ++p;
            return Open(false);
        case '"':
            ++p;
            return ReadStringValue();
        case 't':
            return ReadWord("true") ? Put(true) : Step::Failed;
        case 'f':
            return ReadWord("false") ? Put(false) : Step::Failed;
        case 'n':
            return ReadWord("null") ? Put(nullptr) : Step::Failed;
        default:
            return ReadNumber();
        }
    }

    bool ReadWord(const char* word)
    {
        for (; *word; ++word)
            if (!Skip(*word))
                return false;
        return true;
    }

    Step Open(bool object)
    {
        if (open.size() >= static_cast<size_t>(MaxNestingDepth))
            return Step::Failed;
        const size_t depth = open.size();
        Frame& frame = open.emplace_back();
        frame.object = object;
        frame.number = object ? ++objectsOpened : 0;
        if (depth < expectedSizes.size()) {
            if (object)
                frame.members.reserve(expectedSizes[depth]);
            else
                frame.items.reserve(expectedSizes[depth]);
        }
        SkipWhitespace();
        if (Skip(object ? '}' : ']'))
            return Close();
        if (object && !ReadName())
            return Step::Failed;
        return Step::Opened;
    }

    Step Close()
    {
        Frame frame = std::move(open.back());
        open.pop_back();
        const size_t depth = open.size();
        if (depth >= expectedSizes.size())
            expectedSizes.resize(depth + 1);
        expectedSizes[depth] = frame.object ? frame.members.size() : frame.items.size();
        // A repeat is seen by the name table unless an object inside this one took a name since.
        if (frame.object)
            return Put(ContainerBuilder::MakeObject(std::move(frame.members),
                                                    frame.repeats || objectsOpened != frame.number));
        return Put(ContainerBuilder::MakeArray(std::move(frame.items)));
    }

    // A complete value, made in place from what a Variant is made of.
    template <typename Made> Step Put(Made&& made)
    {
        if (open.empty())
            root = Variant(std::forward<Made>(made));
        else if (Frame& frame = open.back(); frame.object)
            frame.members.emplace_back(std::move(frame.name), std::forward<Made>(made));
        else
            frame.items.emplace_back(std::forward<Made>(made));
        return Step::Done;
    }

    // A member's name and its colon.
    bool ReadName()
    {
        SkipWhitespace();
        if (!Skip('"'))
            return false;
        Frame& frame = open.back();
        const size_t position = frame.members.size();
        const Unit* run = p;
        if (SkipPlainString()) {
            frame.name = nameTable.Intern(run, static_cast<size_t>(p - run - 1), position, frame.number,
                                          frame.repeats);
        } else {
            p = run;
            if (!ReadString())
                return false;
            if constexpr (sizeof(Unit) == 1) {
                const std::wstring wide = NyxPlatform::Utf8ToWide(text);
                frame.name =
                    nameTable.Intern(wide.data(), wide.size(), position, frame.number, frame.repeats);
            } else {
                frame.name =
                    nameTable.Intern(text.data(), text.size(), position, frame.number, frame.repeats);
            }
        }
        SkipWhitespace();
        return Skip(':');
    }

    Step ReadStringValue()
    {
        const Unit* run = p;
        if (SkipPlainString())
            return PutText(run, static_cast<size_t>(p - 1 - run), true);
        p = run;
        return ReadString() ? PutText(text.data(), text.size(), false) : Step::Failed;
    }

    // A string value of `length` units: plain units of the text (then ASCII when the text is UTF-8),
    // or the decoded text.
    Step PutText(const Unit* units, size_t length, bool plain)
    {
        if constexpr (sizeof(Unit) == 1) {
            const std::string_view utf8(units, length);
            if (length > InPlaceWide && length <= ParsedText::Short::Capacity &&
                (plain || WideLength(utf8) > InPlaceWide))
                return Put(ParsedText::Short(utf8));
            if (plain)
                return Put(NyxStringT<wchar_t>(std::wstring(units, units + length)));
            return Put(NyxStringT<wchar_t>(NyxPlatform::Utf8ToWide(utf8)));
        } else {
            return PutWideText(units, length);
        }
    }

    Step PutWideText(const wchar_t* units, size_t length)
    {
        if (length > InPlaceWide) {
            char utf8[ParsedText::Short::Capacity];
            size_t used;
            if (ShortUtf8(units, length, utf8, used))
                return Put(ParsedText::Short(std::string_view(utf8, used)));
        }
        return Put(NyxStringT<wchar_t>(std::wstring(units, units + length)));
    }

    // Past a string of plain units only and its closing quote (the common case): true; otherwise
    // false somewhere inside.
    bool SkipPlainString()
    {
        SkipPlainUnits();
        return Skip('"');
    }

    void SkipPlainUnits()
    {
        if constexpr (sizeof(Unit) == 1) {
            while (end - p >= 8) {
                const size_t plain = PlainBytesIn8(p);
                p += plain;
                if (plain < 8)
                    return;
            }
        }
        while (p != end && IsPlain(Peek()))
            ++p;
    }

    // The string after its opening quote, into `text`.
    bool ReadString()
    {
        text.clear();
        for (;;) {
            const Unit* run = p;
            SkipPlainUnits();
            text.append(run, p);
            if (p == end)
                return false;
            if (Skip('"'))
                return true;
            if (!(Peek() == '\\' ? ReadEscape() : ReadCharacter()))
                return false;
        }
    }

    // Units that stand for themselves in a string.
    static bool IsPlain(Code unit)
    {
        if constexpr (sizeof(Unit) == 1)
            return PlainBytes.plain[unit];
        else
            return unit >= 0x20 && unit != '"' && unit != '\\' &&
                   (unit < 0xD800 || (unit > 0xDFFF && unit <= 0x10FFFF));
    }

    // An ASCII character.
    void AppendAscii(char32_t c) { text += static_cast<TextUnit>(c); }

    void AppendCodePoint(char32_t codePoint)
    {
        if constexpr (sizeof(Unit) == 1) {
            if (codePoint < 0x80) {
                AppendAscii(codePoint);
                return;
            }
            const size_t size = codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
            static constexpr unsigned char Lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
            char bytes[4];
            for (size_t k = size; k-- > 1;) {
                bytes[k] = static_cast<char>(0x80 | (codePoint & 0x3F));
                codePoint >>= 6;
            }
            bytes[0] = static_cast<char>(Lead[size] | codePoint);
            text.append(bytes, size);
        } else if (sizeof(wchar_t) == 2 && codePoint > 0xFFFF) {
            codePoint -= 0x10000;
            text += static_cast<wchar_t>(0xD800 + (codePoint >> 10));
            text += static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
        } else {
            text += static_cast<wchar_t>(codePoint);
        }
    }

    bool ReadEscape()
    {
        ++p;
        if (p == end)
            return false;
        const Code unit = Peek();
        ++p;
        switch (unit) {
        case '"':
        case '\\':
        case '/':
            AppendAscii(unit);
            return true;
        case 'b':
            AppendAscii('\b');
            return true;
        case 'f':
            AppendAscii('\f');
            return true;
        case 'n':
            AppendAscii('\n');
            return true;
        case 'r':
            AppendAscii('\r');
            return true;
        case 't':
            AppendAscii('\t');
            return true;
        case 'u':
            return ReadUnicodeEscape();
        default:
            return false;
        }
    }

    // After "\u": a high surrogate must be followed by an escaped low one; a lone low surrogate has
    // no character and becomes U+FFFD.
    bool ReadUnicodeEscape()
    {
        char32_t codePoint;
        if (!ReadHex4(codePoint))
            return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            char32_t low;
            if (!Skip('\\') || !Skip('u') || !ReadHex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
            codePoint = Replacement;
        }
        AppendCodePoint(codePoint);
        return true;
    }

    bool ReadHex4(char32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i, ++p) {
            if (p == end)
                return false;
            const Code unit = Peek();
            int digit = unit >= '0' && unit <= '9'   ? static_cast<int>(unit - '0')
                        : unit >= 'a' && unit <= 'f' ? static_cast<int>(unit - 'a' + 10)
                        : unit >= 'A' && unit <= 'F' ? static_cast<int>(unit - 'A' + 10)
                                                     : -1;
            if (digit < 0)
                return false;
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return true;
    }

    // A unit of a string that is not plain: a control character (refused) or, in UTF-8, a sequence
    // that must be well formed (no overlong forms, surrogates or code points past U+10FFFF).
    bool ReadCharacter()
    {
        const Code lead = Peek();
        if (lead < 0x20)
            return false;
        if constexpr (sizeof(Unit) == 1)
            return ReadUtf8Sequence(lead);
        else
            return ReadWideSurrogate(lead);
    }

    // A well-formed sequence is kept as it stands.
    bool ReadUtf8Sequence(Code lead)
    {
        size_t length;
        Code low = 0x80, high = 0xBF; // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : low;
            high = lead == 0xED ? 0x9F : high;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : low;
            high = lead == 0xF4 ? 0x8F : high;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) < length)
            return false;
        for (size_t i = 1; i < length; ++i) {
            const Code unit = static_cast<Code>(p[i]);
            if (unit < (i == 1 ? low : 0x80) || unit > (i == 1 ? high : 0xBF))
                return false;
        }
        text.append(p, p + length);
        p += length;
        return true;
    }

    // Wide text: a 16-bit unit of a surrogate pair must be a high one followed by its low one; a
    // 32-bit surrogate unit has no character (U+FFFD), and units past U+10FFFF are refused.
    bool ReadWideSurrogate(Code unit)
    {
        if constexpr (sizeof(wchar_t) == 2) {
            if (unit > 0xDBFF || end - p < 2)
                return false;
            const Code low = static_cast<Code>(p[1]);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            text += static_cast<wchar_t>(unit);
            text += static_cast<wchar_t>(low);
            p += 2;
        } else {
            if (unit > 0x10FFFF)
                return false;
            text += Replacement;
            ++p;
        }
        return true;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    Step ReadNumber()
    {
        const Unit* start = p;
        Skip('-');
        const Unit* integer = p;
        if (!Skip('0') && !SkipDigits())
            return Step::Failed;
        const size_t integerDigits = static_cast<size_t>(p - integer);
        if (Skip('.') && !SkipDigits())
            return Step::Failed;
        bool largeExponent = false;
        if (Skip('e') || Skip('E')) {
            const bool negative = Skip('-');
            if (!negative)
                Skip('+');
            const Unit* exponent = p;
            if (!SkipDigits())
                return Step::Failed;
            largeExponent = !negative && Exceeds(exponent, p, LargestExponent);
        }
        std::string_view number = NumberText(start, p);
        if ((integerDigits >= LargestExponent || largeExponent) && !ReaderAcceptsNumber(number))
            return Step::Failed;
        double value;
        if (!NumberValue(number, value))
            return Step::Failed;
        return Put(value);
    }

    // Past these, whether a number is accepted depends on how RapidJSON's reader scans it: integer
    // digits, and a positive exponent's value.
    static constexpr size_t LargestExponent = 308;

    // Whether the decimal digits from..to are a value above `limit`.
    static bool Exceeds(const Unit* from, const Unit* to, size_t limit)
    {
        while (from != to && *from == '0')
            ++from;
        if (to - from > 9)
            return true;
        size_t value = 0;
        for (; from != to; ++from)
            value = value * 10 + static_cast<size_t>(*from - '0');
        return value > limit;
    }

    std::string_view NumberText(const Unit* from, const Unit* to)
    {
        if constexpr (sizeof(Unit) == 1) {
            return std::string_view(from, static_cast<size_t>(to - from));
        } else {
            number.assign(static_cast<size_t>(to - from), '\0');
            std::transform(from, to, number.begin(), [](Unit unit) { return static_cast<char>(unit); });
            return number;
        }
    }

    const Unit* p;
    const Unit* const end;
    std::vector<Frame> open;
    // The size of the container closed last at each depth.
    std::vector<size_t> expectedSizes;
    // Objects opened so far, which numbers them.
    uint64_t objectsOpened = 0;
    NameTable nameTable;
    // The decoded text of the string last read that is not plain.
    using TextUnit = std::conditional_t<sizeof(Unit) == 1, char, wchar_t>;
    std::basic_string<TextUnit> text;
    std::string number;
    Variant root;
};

template <typename Unit>
bool ParseText(const Unit* text, size_t length, Variant& value, NyxStringT<wchar_t>& error)
{
    TreeParser<Unit> parser(text, length);
    if (!parser.Run()) {
        error = DescribeParseError(text, length);
        return false;
    }
    value = std::move(parser.Result());
    return true;
}

} // namespace

bool Parse(NyxStringViewT<wchar_t> text, Variant& value, NyxStringT<wchar_t>& error)
{
    return ParseText(text.View().data(), text.View().size(), value, error);
}

bool Parse(NyxStringViewT<char> utf8, Variant& value, NyxStringT<wchar_t>& error)
{
    return ParseText(utf8.View().data(), utf8.View().size(), value, error);
}

} // namespace Json
