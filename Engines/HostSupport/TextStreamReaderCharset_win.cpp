// Character sets other than UTF-8 through the system's code pages (MultiByteToWideChar). UTF-16 and
// UTF-32 are not code pages that function converts, so they are decoded here.
#include "NyxString.h"
#include "TextStreamReaderCharset.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace NyxUtils {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

enum class Form { CodePage, Utf16, Utf32 };
enum class Order { Little, Big, FromBom };

struct Decoder {
    Form form = Form::CodePage;
    Order order = Order::FromBom;
    UINT codePage = 0;
    bool doubleByte = false; // lead bytes announce a second byte
    bool started = false;    // the byte-order mark, if any, is behind us
};

struct NamedCharset {
    const char* name;
    Form form;
    Order order;
    UINT codePage;
};

// The names servers send (IANA's registry and its common aliases) and what they stand for.
constexpr NamedCharset Charsets[] = {
    {"us-ascii", Form::CodePage, Order::Little, 20127},
    {"ascii", Form::CodePage, Order::Little, 20127},
    {"iso-8859-1", Form::CodePage, Order::Little, 28591},
    {"latin1", Form::CodePage, Order::Little, 28591},
    {"iso-8859-2", Form::CodePage, Order::Little, 28592},
    {"iso-8859-3", Form::CodePage, Order::Little, 28593},
    {"iso-8859-4", Form::CodePage, Order::Little, 28594},
    {"iso-8859-5", Form::CodePage, Order::Little, 28595},
    {"iso-8859-6", Form::CodePage, Order::Little, 28596},
    {"iso-8859-7", Form::CodePage, Order::Little, 28597},
    {"iso-8859-8", Form::CodePage, Order::Little, 28598},
    {"iso-8859-9", Form::CodePage, Order::Little, 28599},
    {"iso-8859-13", Form::CodePage, Order::Little, 28603},
    {"iso-8859-15", Form::CodePage, Order::Little, 28605},
    {"windows-1250", Form::CodePage, Order::Little, 1250},
    {"windows-1251", Form::CodePage, Order::Little, 1251},
    {"windows-1252", Form::CodePage, Order::Little, 1252},
    {"windows-1253", Form::CodePage, Order::Little, 1253},
    {"windows-1254", Form::CodePage, Order::Little, 1254},
    {"windows-1255", Form::CodePage, Order::Little, 1255},
    {"windows-1256", Form::CodePage, Order::Little, 1256},
    {"windows-1257", Form::CodePage, Order::Little, 1257},
    {"windows-1258", Form::CodePage, Order::Little, 1258},
    {"koi8-r", Form::CodePage, Order::Little, 20866},
    {"koi8-u", Form::CodePage, Order::Little, 21866},
    {"shift_jis", Form::CodePage, Order::Little, 932},
    {"windows-31j", Form::CodePage, Order::Little, 932},
    {"euc-jp", Form::CodePage, Order::Little, 20932},
    {"gb2312", Form::CodePage, Order::Little, 936},
    {"gbk", Form::CodePage, Order::Little, 936},
    {"gb18030", Form::CodePage, Order::Little, 54936},
    {"big5", Form::CodePage, Order::Little, 950},
    {"euc-kr", Form::CodePage, Order::Little, 949},
    {"ks_c_5601-1987", Form::CodePage, Order::Little, 949},
    {"utf-7", Form::CodePage, Order::Little, CP_UTF7},
    {"utf-16", Form::Utf16, Order::FromBom, 0},
    {"utf-16le", Form::Utf16, Order::Little, 0},
    {"utf-16be", Form::Utf16, Order::Big, 0},
    {"utf-32", Form::Utf32, Order::FromBom, 0},
    {"utf-32le", Form::Utf32, Order::Little, 0},
    {"utf-32be", Form::Utf32, Order::Big, 0},
};

std::string Lower(const std::string& name)
{
    std::string lower;
    for (char c : name)
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return lower;
}

Decoder* Open(const std::string& charsetName)
{
    const std::string lower = Lower(charsetName);
    const auto* found = std::find_if(std::begin(Charsets), std::end(Charsets),
                                     [&](const NamedCharset& c) { return lower == c.name; });
    if (found == std::end(Charsets))
        return nullptr;
    CPINFO info{};
    if (found->form == Form::CodePage && !GetCPInfo(found->codePage, &info))
        return nullptr; // a code page this system does not have
    auto* decoder = new Decoder;
    decoder->form = found->form;
    decoder->order = found->order;
    decoder->codePage = found->codePage;
    decoder->doubleByte = found->form == Form::CodePage && info.MaxCharSize == 2;
    return decoder;
}

uint32_t ReadUnit(const char* p, size_t size, Order order)
{
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(p[order == Order::Big ? i : size - 1 - i]);
        value = (value << 8) | byte;
    }
    return value;
}

void PutCodePoint(uint32_t cp, std::string& utf8)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        utf8.append(Replacement);
        return;
    }
    std::wstring wide;
    if (cp >= 0x10000) {
        wide.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
        wide.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
        wide.push_back(static_cast<wchar_t>(cp));
    }
    utf8.append(NyxPlatform::WideToUtf8(wide));
}

// A byte-order mark decides the order once, and is dropped; without one the order is big-endian.
size_t TakeByteOrderMark(Decoder& d, std::string_view input, size_t unit)
{
    if (d.started || input.size() < unit)
        return 0;
    d.started = true;
    if (d.order != Order::FromBom)
        return 0;
    const uint32_t little = ReadUnit(input.data(), unit, Order::Little);
    d.order = little == 0xFEFF ? Order::Little : Order::Big;
    return (little == 0xFEFF || ReadUnit(input.data(), unit, Order::Big) == 0xFEFF) ? unit : 0;
}

// Decodes whole code units of UTF-16 or UTF-32; returns how many bytes it used (a high surrogate
// at the end waits for its partner).
size_t DecodeUnits(Decoder& d, std::string_view input, std::string& utf8)
{
    const size_t unit = d.form == Form::Utf16 ? 2 : 4;
    size_t at = TakeByteOrderMark(d, input, unit);
    while (input.size() - at >= unit) {
        uint32_t cp = ReadUnit(input.data() + at, unit, d.order);
        if (unit == 2 && cp >= 0xD800 && cp <= 0xDBFF) {
            if (input.size() - at < 4)
                break;
            const uint32_t low = ReadUnit(input.data() + at + 2, 2, d.order);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                PutCodePoint(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00), utf8);
                at += 4;
                continue;
            }
        }
        PutCodePoint(cp, utf8);
        at += unit;
    }
    return at;
}

bool ConvertStrictly(UINT codePage, std::string_view bytes, std::string& utf8)
{
    const int size = static_cast<int>(bytes.size());
    // UTF-7 takes no flags (MB_ERR_INVALID_CHARS fails it with ERROR_INVALID_FLAGS): its converter
    // decodes what it can and never fails.
    const DWORD flags = codePage == CP_UTF7 ? 0 : MB_ERR_INVALID_CHARS;
    const int needed = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    if (needed <= 0)
        return false;
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), needed);
    // Some converters turn a byte their page lacks into U+0000 instead of failing (observed: Wine's
    // US-ASCII with 0x80); a NUL that no NUL byte stands for is such a byte.
    if (std::count(wide.begin(), wide.end(), L'\0') != std::count(bytes.begin(), bytes.end(), '\0'))
        return false;
    utf8.append(NyxPlatform::WideToUtf8(wide));
    return true;
}

size_t CharacterLength(const Decoder& d, std::string_view bytes, size_t at)
{
    const auto byte = static_cast<BYTE>(bytes[at]);
    return d.doubleByte && IsDBCSLeadByteEx(d.codePage, byte) ? 2 : 1;
}

// Decodes through the code page; returns how many bytes it used (a lead byte at the end waits).
size_t DecodeCodePage(const Decoder& d, std::string_view input, std::string& utf8)
{
    size_t whole = 0;
    while (whole < input.size() && whole + CharacterLength(d, input, whole) <= input.size())
        whole += CharacterLength(d, input, whole);
    const std::string_view text = input.substr(0, whole);
    if (text.empty() || ConvertStrictly(d.codePage, text, utf8))
        return whole;
    // Something in there is invalid: character by character, so that only it becomes U+FFFD.
    for (size_t at = 0; at < whole;) {
        const size_t length = CharacterLength(d, text, at);
        if (!ConvertStrictly(d.codePage, text.substr(at, length), utf8))
            utf8.append(Replacement);
        at += length;
    }
    return whole;
}

} // namespace

CharsetToUtf8::CharsetToUtf8(const std::string& charsetName) : handle(Open(charsetName))
{
    if (auto* d = static_cast<Decoder*>(handle))
        unit = d->form == Form::Utf16 ? 2 : d->form == Form::Utf32 ? 4 : 1;
}

CharsetToUtf8::~CharsetToUtf8()
{
    delete static_cast<Decoder*>(handle);
}

bool CharsetToUtf8::IsOpen() const
{
    return handle != nullptr;
}

void CharsetToUtf8::Convert(std::string_view bytes, std::string& utf8)
{
    auto& d = *static_cast<Decoder*>(handle);
    std::string input = pending;
    input.append(bytes);
    const size_t used =
        d.form == Form::CodePage ? DecodeCodePage(d, input, utf8) : DecodeUnits(d, input, utf8);
    pending = input.substr(used);
}

void CharsetToUtf8::Finish(std::string& utf8)
{
    if (!pending.empty()) {
        utf8.append(Replacement);
        pending.clear();
    }
}

} // namespace NyxUtils
