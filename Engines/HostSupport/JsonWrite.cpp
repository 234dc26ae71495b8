// Json::ValueToString: compact JSON text of a Variant.
#include "NyxJson.h"

#include <charconv>
#include <cmath>
#include <string>

namespace Json {

namespace {

// Turns a Variant tree into JSON text without added whitespace, appending everything to one
// string. Write picks the form by kind and calls itself through WriteObject and WriteArray, so
// stack use grows with the nesting. Strings and member names pass through NextCodePoint, which
// repairs the input, then WriteCharacter, which decides on escaping, then PutUnit, which emits one
// unit.
constexpr char32_t Replacement = 0xFFFD;

class JsonWriter {
  public:
    explicit JsonWriter(bool escapeNonAscii) : ascii(escapeNonAscii) {}

    void Write(const Variant& value)
    {
        switch (value.GetKind()) {
        case Kind::Null:
            out += L"null";
            break;
        case Kind::String:
            WriteString(value.AsString().View());
            break;
        case Kind::Object:
            WriteObject(value.AsObject());
            break;
        case Kind::Number:
            WriteNumber(value.AsNumber());
            break;
        case Kind::Bool:
            out += value.AsBool() ? L"true" : L"false";
            break;
        case Kind::Array:
            WriteArray(value.AsArray());
            break;
        case Kind::NarrowString:
            // AsString gives an empty text for this kind, so the UTF-8 is widened here to share
            // the string path.
            WriteString(NyxPlatform::Utf8ToWide(value.AsNarrowString().View()));
            break;
        }
    }

    // Not const, so that ValueToString can move the result out; the writer is finished after that.
    std::wstring& Text() { return out; }

  private:
    void WriteObject(const Object& object)
    {
        out += L'{';
        for (int i = 0; i < object.GetSize(); ++i) {
            if (i)
                out += L',';
            WriteString(object.GetValueName(i).View());
            out += L':';
            Write(object.GetValueAt(i));
        }
        out += L'}';
    }

    void WriteArray(const Array& array)
    {
        out += L'[';
        bool first = true;
        for (const Variant& item : array) {
            if (!first)
                out += L',';
            first = false;
            Write(item);
        }
        out += L']';
    }

    // JSON has no NaN or infinity: they are written as null. Finite numbers take the shortest text
    // that reads back as the same double.
    void WriteNumber(double number)
    {
        if (!std::isfinite(number)) {
            out += L"null";
            return;
        }
        // The longest shortest-form double has 24 characters, as in -2.2250738585072014e-308, so
        // the conversion fits. No terminator is written, which is why the text is appended up to
        // `end`.
        char text[32];
        auto end = std::to_chars(text, text + sizeof text, number).ptr;
        out.append(text, end);
    }

    void WriteString(std::wstring_view text)
    {
        out += L'"';
        for (size_t i = 0; i < text.size(); ++i)
            WriteCharacter(NextCodePoint(text, i));
        out += L'"';
    }

    // The code point at i (advancing i over a surrogate pair); invalid ones become U+FFFD.
    static char32_t NextCodePoint(std::wstring_view text, size_t& i)
    {
        // Going through the unsigned type of the same width keeps a signed unit from being
        // sign-extended into a huge value.
        auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                auto low = static_cast<char32_t>(static_cast<uint16_t>(text[i + 1]));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Steps onto the low half; the loop in WriteString then steps past it.
                    ++i;
                    // For example D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives
                    // U+1F600.
                    return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                }
            }
        }
        // Lone halves end here with a 16-bit wchar_t; with a 32-bit one every surrogate does, even
        // two that would form a pair.
        return (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? Replacement : c;
    }

    void WriteCharacter(char32_t c)
    {
        switch (c) {
        case '"':
            out += L"\\\"";
            return;
        case '\\':
            out += L"\\\\";
            return;
        case '\b':
            out += L"\\b";
            return;
        case '\f':
            out += L"\\f";
            return;
        case '\n':
            out += L"\\n";
            return;
        case '\r':
            out += L"\\r";
            return;
        case '\t':
            out += L"\\t";
            return;
        default:
            break;
        }
        // JSON forbids raw control characters below 0x20, so these are escaped whatever the flag
        // says. U+007F is ASCII and stays as it is.
        bool escape = c < 0x20 || (ascii && c >= 0x80);
        // Escapes are UTF-16 code units, and so is a 16-bit wchar_t: both need pairs beyond the BMP.
        if (c >= 0x10000 && (escape || sizeof(wchar_t) == 2)) {
            // The reverse of the joining above: U+1F600 less 0x10000 is 0xF600, whose top bits
            // give D83D and whose low ten bits give DE00.
            PutUnit(0xD800 + ((c - 0x10000) >> 10), escape);
            PutUnit(0xDC00 + ((c - 0x10000) & 0x3FF), escape);
        } else {
            PutUnit(c, escape);
        }
    }

    void PutUnit(char32_t unit, bool escape)
    {
        if (!escape) {
            out += static_cast<wchar_t>(unit);
            return;
        }
        static const wchar_t digits[] = L"0123456789abcdef";
        out += L"\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(unit >> shift) & 0xF];
    }

    const bool ascii;
    std::wstring out;
};

} // namespace

NyxStringT<wchar_t> ValueToString(const Variant& value, bool escapeNonAscii)
{
    JsonWriter writer(escapeNonAscii);
    writer.Write(value);
    return NyxStringT<wchar_t>(std::move(writer.Text()));
}

} // namespace Json
