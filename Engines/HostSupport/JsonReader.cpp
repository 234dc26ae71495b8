// Json's use of RapidJSON's reader, in its iterative mode (no recursion, whatever the nesting): the
// reader checks the text against a handler that builds nothing but refuses what Json::Parse refuses
// beyond the grammar (nesting past MaxNestingDepth, numbers beyond a double).
#include "JsonReader.h"

#include "JsonNumber.h"
#include "NyxJson.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <string>
#include <type_traits>

namespace Json {

namespace {

using WideEncoding =
    std::conditional_t<sizeof(wchar_t) == 2, rapidjson::UTF16<char16_t>, rapidjson::UTF32<char32_t>>;
// Numbers come as their text, for NumberValue to convert (the reader's own precise conversion
// misreads, and can crash on, some long numbers).
constexpr unsigned ParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                                rapidjson::kParseNumbersAsStringsFlag;

// A read-only stream over a text of known length, giving its units as the unsigned Ch the reader's
// encoding expects (a signed wchar_t would pass negative units off as valid code points). A zero
// inside the text reads like its end, which is then reported as an unexpected character.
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

// Accepts every event but a container opened past MaxNestingDepth and a number beyond a double.
class Checker : public rapidjson::BaseReaderHandler<rapidjson::UTF8<char>, Checker> {
  public:
    bool RawNumber(const char* text, rapidjson::SizeType length, bool)
    {
        double value;
        tooBig = !NumberValue(std::string_view(text, length), value);
        return !tooBig;
    }
    bool StartObject() { return Open(); }
    bool StartArray() { return Open(); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    bool TooDeep() const { return tooDeep; }
    bool TooBig() const { return tooBig; }

  private:
    bool Open()
    {
        tooDeep = depth >= MaxNestingDepth;
        ++depth;
        return !tooDeep;
    }
    bool Close()
    {
        --depth;
        return true;
    }

    int depth = 0;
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

// Runs the reader over the whole text: whether it accepts it, and where it stopped and why.
template <typename SourceEncoding, typename Stored> struct Verdict {
    Verdict(const Stored* text, size_t length)
    {
        TextStream<Stored, typename SourceEncoding::Ch> stream(text, length);
        rapidjson::GenericReader<SourceEncoding, rapidjson::UTF8<char>> reader;
        result = reader.template Parse<ParseFlags>(stream, checker);
        offset = result ? stream.Tell() : result.Offset();
        accepted = result && offset == length;
    }

    Checker checker;
    rapidjson::ParseResult result;
    size_t offset;
    bool accepted;
};

template <typename SourceEncoding, typename Stored>
NyxStringT<wchar_t> Describe(const Stored* text, size_t length)
{
    Verdict<SourceEncoding, Stored> verdict(text, length);
    NyxStringT<wchar_t> problem;
    if (verdict.checker.TooDeep())
        problem =
            NyxStringT<wchar_t>(L"Nesting deeper than " + std::to_wstring(MaxNestingDepth) + L" levels.");
    else if (verdict.checker.TooBig())
        problem = NyxStringT<wchar_t>(rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig));
    else if (verdict.offset < length && text[verdict.offset] == 0)
        problem = L"Unexpected zero character.";
    else if (verdict.result)
        problem = NyxStringT<wchar_t>(rapidjson::GetParseError_En(rapidjson::kParseErrorValueInvalid));
    else
        problem = NyxStringT<wchar_t>(rapidjson::GetParseError_En(verdict.result.Code()));
    return L"JSON parse error at " + Position(text, verdict.offset) + L": " + problem;
}

} // namespace

NyxStringT<wchar_t> DescribeParseError(const char* utf8, size_t length)
{
    return Describe<rapidjson::UTF8<char>>(utf8, length);
}

NyxStringT<wchar_t> DescribeParseError(const wchar_t* text, size_t length)
{
    return Describe<WideEncoding>(text, length);
}

bool ReaderAcceptsNumber(std::string_view number)
{
    return Verdict<rapidjson::UTF8<char>, char>(number.data(), number.size()).accepted;
}

} // namespace Json
