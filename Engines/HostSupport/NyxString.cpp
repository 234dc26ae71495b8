// UTF-8 codec, Windows-convention formatting and case folding behind NyxStringT.
#include "NyxString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "CaseTables.h"

namespace NyxPlatform {

namespace {

constexpr char32_t Replacement = 0xFFFD;

wchar_t* PutCodePoint(wchar_t* out, char32_t cp)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *out++ = static_cast<wchar_t>(0xD800 + (cp >> 10));
            *out++ = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
            return out;
        }
    }
    *out++ = static_cast<wchar_t>(cp);
    return out;
}

// Writes a code point of U+0080 or above (ASCII is stored by the caller).
char* PutUtf8(char* out, char32_t cp)
{
    if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Decodes the UTF-8 sequence at p (RFC 3629: no overlongs, no surrogates, nothing above U+10FFFF).
// Returns the bytes consumed; `valid` false means they are one maximal ill-formed subpart, to be
// replaced by one U+FFFD (the Unicode recommendation, as browsers and most decoders do).
size_t DecodeOne(const unsigned char* p, size_t left, char32_t& cp, bool& valid)
{
    valid = false;
    unsigned char b = p[0];
    size_t n;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0; // overlong below U+0800
        else if (b == 0xED)
            high = 0x9F; // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
        if (b == 0xF0)
            low = 0x90; // overlong below U+10000
        else if (b == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 1;
    }
    for (size_t i = 1; i < n; ++i) {
        if (i >= left)
            return i;
        unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
        if (p[i] < lo || p[i] > hi)
            return i;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    valid = true;
    return n;
}

// Wide text read as code points: 32-bit units are code points; 16-bit ones join surrogate pairs,
// so that both builds see the same characters. A lone surrogate stands for itself.
struct CodePointReader {
    std::wstring_view text;
    size_t at = 0;

    bool Done() const { return at >= text.size(); }
    // The next code point and how many units it took.
    char32_t Next(size_t& units)
    {
        char32_t c = static_cast<char32_t>(text[at]);
        units = 1;
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size()) {
                char32_t low = static_cast<char32_t>(text[at + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    units = 2;
                }
            }
        }
        at += units;
        return c;
    }
};

// Header names and keys are ASCII nearly always: they fold without a table lookup.
char32_t Folded(char32_t c)
{
    if (c < 0x80)
        return c >= U'A' && c <= U'Z' ? c + 32 : c;
    return CaseTables::Map(CaseTables::Fold, c);
}

// Every character of `s` changed through the table, in place: a mapping keeps a character inside
// or outside the Basic Multilingual Plane, so it takes as many units as before.
void MapWide(std::wstring& s, const CaseTables::CaseTable& table)
{
    CodePointReader reader{s};
    while (!reader.Done()) {
        const size_t start = reader.at;
        size_t units;
        const char32_t mapped = CaseTables::Map(table, reader.Next(units));
        wchar_t* out = s.data() + start;
        if (units == 2) {
            const char32_t v = mapped - 0x10000;
            out[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
            out[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
        } else {
            out[0] = static_cast<wchar_t>(mapped);
        }
    }
}

char LowerByte(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
char UpperByte(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// --- Formatting -------------------------------------------------------------------------------

template <typename T> std::basic_string<T> Widen(const std::string& ascii)
{
    return std::basic_string<T>(ascii.begin(), ascii.end());
}

template <typename T>
void PutText(std::basic_string<T>& out, std::basic_string<T> text, bool left, int width, int precision)
{
    if (precision >= 0 && text.size() > static_cast<size_t>(precision))
        text.resize(static_cast<size_t>(precision));
    size_t pad =
        width > 0 && static_cast<size_t>(width) > text.size() ? static_cast<size_t>(width) - text.size() : 0;
    if (!left)
        out.append(pad, T(' '));
    out += text;
    if (left)
        out.append(pad, T(' '));
}

// The argument's text up to its terminator, but never more than `precision` units of it (when it
// is not negative): a text cut by a precision need not be terminated within reach.
template <typename C> std::basic_string_view<C> ArgumentText(const C* text, int precision)
{
    size_t n = 0;
    while ((precision < 0 || n < static_cast<size_t>(precision)) && text[n])
        ++n;
    return {text, n};
}

template <typename T> std::basic_string<T> OwnText(const void* p, int precision)
{
    if (!p)
        return Widen<T>("(null)");
    return std::basic_string<T>(ArgumentText(static_cast<const T*>(p), precision));
}

// Text of the other width, converted. The precision counts units of the argument read, and then
// units of the result written; a UTF-8 result is cut only between characters.
template <typename T, typename Other> std::basic_string<T> OtherText(const void* p, int precision)
{
    if (!p)
        return Widen<T>("(null)");
    std::basic_string_view<Other> o = ArgumentText(static_cast<const Other*>(p), precision);
    if constexpr (std::is_same_v<T, wchar_t>) {
        return Utf8ToWide(o);
    } else {
        std::string text = WideToUtf8(o);
        if (precision >= 0 && text.size() > static_cast<size_t>(precision)) {
            size_t cut = static_cast<size_t>(precision);
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            text.resize(cut);
        }
        return text;
    }
}

template <typename T> std::basic_string<T> FormatV(const T* format, va_list args)
{
    using Other = std::conditional_t<std::is_same_v<T, wchar_t>, char, wchar_t>;
    std::basic_string<T> out;
    if (!format)
        return out;
    for (const T* p = format; *p;) {
        if (*p != T('%')) {
            out.push_back(*p++);
            continue;
        }
        const T* start = p++;
        if (*p == T('%')) {
            out.push_back(T('%'));
            ++p;
            continue;
        }
        std::string spec = "%";
        bool left = false;
        while (*p == T('-') || *p == T('+') || *p == T(' ') || *p == T('#') || *p == T('0')) {
            left |= *p == T('-');
            spec.push_back(static_cast<char>(*p++));
        }
        int width = -1;
        if (*p == T('*')) {
            width = va_arg(args, int);
            if (width < 0) {
                left = true;
                width = -width;
                spec.push_back('-');
            }
            spec += std::to_string(width);
            ++p;
        } else {
            while (*p >= T('0') && *p <= T('9')) {
                width = (width < 0 ? 0 : width * 10) + static_cast<int>(*p - T('0'));
                spec.push_back(static_cast<char>(*p++));
            }
        }
        int precision = -1;
        if (*p == T('.')) {
            spec.push_back('.');
            ++p;
            precision = 0;
            if (*p == T('*')) {
                // A negative precision argument counts as none at all.
                precision = va_arg(args, int);
                if (precision < 0)
                    spec.pop_back();
                else
                    spec += std::to_string(precision);
                ++p;
            } else {
                while (*p >= T('0') && *p <= T('9')) {
                    precision = precision * 10 + static_cast<int>(*p - T('0'));
                    spec.push_back(static_cast<char>(*p++));
                }
            }
        }
        // Length modifiers, Windows meaning: 'l' on integers is 32-bit; 'll' and 'I64' are 64-bit;
        // 'I', 'z', 't' are pointer-sized; 'h' is short, 'hh' char; on strings 'l'/'w' is wide, 'h' narrow.
        enum { None, Short, Char, Long, LongLong, Size } length = None;
        int textWidth = 0; // 0: own width, 1: wide, -1: narrow
        for (;;) {
            if (*p == T('h')) {
                length = length == Short ? Char : Short;
                textWidth = -1;
                ++p;
            } else if (*p == T('l')) {
                length = length == Long ? LongLong : Long;
                textWidth = 1;
                ++p;
            } else if (*p == T('w')) {
                textWidth = 1;
                ++p;
            } else if (*p == T('L') || *p == T('q') || *p == T('j')) {
                length = LongLong;
                ++p;
            } else if (*p == T('z') || *p == T('t')) {
                length = Size;
                ++p;
            } else if (*p == T('I')) {
                if (p[1] == T('6') && p[2] == T('4')) {
                    length = LongLong;
                    p += 3;
                } else if (p[1] == T('3') && p[2] == T('2')) {
                    length = None;
                    p += 3;
                } else {
                    length = Size;
                    ++p;
                }
            } else
                break;
        }
        T conv = *p;
        if (!conv) {
            out.append(start, p);
            break;
        }
        ++p;
        auto number = [&](auto value, const char* modifier) {
            std::string s = spec + modifier + static_cast<char>(conv);
            // Wide fields and long precisions may exceed any fixed buffer: measure first.
            int n = std::snprintf(nullptr, 0, s.c_str(), value);
            if (n <= 0)
                return;
            std::string digits(static_cast<size_t>(n) + 1, '\0');
            std::snprintf(digits.data(), digits.size(), s.c_str(), value);
            digits.resize(static_cast<size_t>(n));
            out += Widen<T>(digits);
        };
        switch (conv) {
        case T('d'):
        case T('i'):
            if (length == LongLong)
                number(va_arg(args, long long), "ll");
            else if (length == Size)
                number(va_arg(args, std::ptrdiff_t), "t");
            else if (length == Short)
                number(static_cast<short>(va_arg(args, int)), "");
            else if (length == Char)
                number(static_cast<signed char>(va_arg(args, int)), "");
            else
                number(va_arg(args, int), "");
            break;
        case T('u'):
        case T('x'):
        case T('X'):
        case T('o'):
            if (length == LongLong)
                number(va_arg(args, unsigned long long), "ll");
            else if (length == Size)
                number(va_arg(args, size_t), "z");
            else if (length == Short)
                number(static_cast<unsigned short>(va_arg(args, unsigned)), "");
            else if (length == Char)
                number(static_cast<unsigned char>(va_arg(args, unsigned)), "");
            else
                number(va_arg(args, unsigned), "");
            break;
        case T('f'):
        case T('F'):
        case T('e'):
        case T('E'):
        case T('g'):
        case T('G'):
        case T('a'):
        case T('A'):
            number(va_arg(args, double), "");
            break;
        case T('p'):
            number(va_arg(args, void*), "");
            break;
        case T('s'):
        case T('S'): {
            bool own = textWidth == 0 ? conv == T('s') : (textWidth == 1) == std::is_same_v<T, wchar_t>;
            const void* arg = va_arg(args, const void*);
            PutText(out, own ? OwnText<T>(arg, precision) : OtherText<T, Other>(arg, precision), left, width,
                    precision);
            break;
        }
        case T('c'):
        case T('C'): {
            int ch = va_arg(args, int);
            std::basic_string<T> one;
            bool own = textWidth == 0 ? conv == T('c') : (textWidth == 1) == std::is_same_v<T, wchar_t>;
            if (own)
                one.push_back(static_cast<T>(ch));
            else // a character of the other width is converted as a one-character text of it
                one = OtherText<T, Other>(std::basic_string<Other>(1, static_cast<Other>(ch)).c_str(), -1);
            PutText(out, one, left, width, -1);
            break;
        }
        default: // unknown conversion: keep the text as written
            out.append(start, p);
            break;
        }
    }
    return out;
}

// ASCII is looked for a block of units at a time, which the compiler can test and copy in a few
// vector instructions.
constexpr size_t AsciiBlock = 16;

// Whether the `AsciiBlock` units from `units` on are all ASCII.
template <class Unit> bool AsciiBlockAt(const Unit* units)
{
    std::uint32_t any = 0;
    for (size_t k = 0; k < AsciiBlock; ++k)
        any |= static_cast<std::uint32_t>(units[k]);
    return any < 0x80;
}

// How many units at the front of `text` are ASCII.
size_t AsciiRun(std::wstring_view text)
{
    size_t n = 0;
    while (n + AsciiBlock <= text.size() && AsciiBlockAt(text.data() + n))
        n += AsciiBlock;
    while (n < text.size() && static_cast<char32_t>(text[n]) < 0x80)
        ++n;
    return n;
}

} // namespace

std::wstring Utf8ToWide(std::string_view bytes)
{
    // No sequence gives more units than it has bytes, so the text is written into room for one unit
    // per byte and cut to size once.
    std::wstring out(bytes.size(), L'\0');
    wchar_t* w = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (left) {
        // ASCII runs are the common case: copy them without decoding.
        if (left >= AsciiBlock && AsciiBlockAt(p)) {
            for (size_t k = 0; k < AsciiBlock; ++k)
                w[k] = static_cast<wchar_t>(p[k]);
            w += AsciiBlock;
            p += AsciiBlock;
            left -= AsciiBlock;
            continue;
        }
        if (*p < 0x80) {
            *w++ = static_cast<wchar_t>(*p++);
            --left;
            continue;
        }
        char32_t cp;
        bool valid;
        size_t n = DecodeOne(p, left, cp, valid);
        w = PutCodePoint(w, valid ? cp : Replacement);
        p += n;
        left -= n;
    }
    out.resize(static_cast<size_t>(w - out.data()));
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    // The ASCII run at the front (all of the common ASCII text) takes room of its own length; the
    // rest is written into room for its longest encoding and cut to size once.
    constexpr size_t MaxBytesPerUnit = sizeof(wchar_t) == 2 ? 3 : 4;
    const size_t ascii = AsciiRun(text);
    std::string out(ascii + (text.size() - ascii) * MaxBytesPerUnit, '\0');
    char* p = out.data();
    for (size_t i = 0; i < ascii; ++i)
        *p++ = static_cast<char>(text[i]);
    for (size_t i = ascii; i < text.size(); ++i) {
        char32_t cp = static_cast<char32_t>(text[i]);
        if (cp < 0x80) {
            *p++ = static_cast<char>(cp);
            continue;
        }
        if constexpr (sizeof(wchar_t) == 2) {
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
                char32_t lo = static_cast<char32_t>(text[i + 1]);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    ++i;
                }
            }
        }
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = Replacement;
        p = PutUtf8(p, cp);
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return out;
}

std::wstring FormatWideV(const wchar_t* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    std::wstring r = FormatV<wchar_t>(format, copy);
    va_end(copy);
    return r;
}

std::string FormatNarrowV(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    std::string r = FormatV<char>(format, copy);
    va_end(copy);
    return r;
}

int CompareNoCaseWide(std::wstring_view a, std::wstring_view b)
{
    // Characters compared after simple case folding, in code point order.
    CodePointReader x{a}, y{b};
    while (!x.Done() && !y.Done()) {
        size_t units;
        const char32_t p = Folded(x.Next(units));
        const char32_t q = Folded(y.Next(units));
        if (p != q)
            return p < q ? -1 : 1;
    }
    return x.Done() && y.Done() ? 0 : (x.Done() ? -1 : 1);
}

int CompareNoCaseNarrow(std::string_view a, std::string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(LowerByte(a[i]));
        unsigned char y = static_cast<unsigned char>(LowerByte(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void LowerWide(std::wstring& s)
{
    MapWide(s, CaseTables::Lower);
}

void LowerNarrow(std::string& s)
{
    for (auto& c : s)
        c = LowerByte(c);
}

void UpperWide(std::wstring& s)
{
    MapWide(s, CaseTables::Upper);
}

void UpperNarrow(std::string& s)
{
    for (auto& c : s)
        c = UpperByte(c);
}

} // namespace NyxPlatform
