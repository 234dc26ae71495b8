#pragma once
// NyxPlatform strings: NyxStringT<wchar_t> (wide text) and NyxStringT<char> (8-bit text, UTF-8 when
// it holds text), with non-owning views. Value semantics over std::basic_string; the operations
// follow the CString model the host code is written against.
//
// Choices made here:
// - Narrow <-> wide conversion is UTF-8. Invalid bytes become U+FFFD, one for each maximal
//   ill-formed subpart; on a 16-bit wchar_t, characters beyond the BMP become surrogate pairs and back.
// - Format/AppendFormat follow the Windows convention: "%s" and "%c" take text of the string's own
//   width, "%S" and "%C" the other width (converted; a lone narrow byte above 0x7F is U+FFFD);
//   "%I64d"/"%I64u" are "%lld"/"%llu". A precision limits how much of a text is read, so the text
//   need not be terminated within it; a negative "*" precision is no precision.
// - Letter case never depends on the process locale. Wide text: CompareNoCase compares characters
//   after Unicode's simple case folding, in code point order (so '_' sorts before letters, as if
//   both texts were lower-cased first); MakeLower and MakeUpper use Unicode's simple mappings.
//   Narrow text changes and ignores the case of ASCII letters only. Both builds agree.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace NyxPlatform {

template <typename T> class NyxStringT;

// Comparison mode: 0 is exact (case-sensitive), 1 ignores letter case.
enum CompareCase : int { CaseSensitive = 0, CaseInsensitive = 1 };

template <typename T> class NyxStringViewT {
  public:
    constexpr NyxStringViewT() = default;
    constexpr NyxStringViewT(const T* text, int32_t length) : ptr(text), len(length) {}
    NyxStringViewT(const T* text)
        : ptr(text), len(text ? static_cast<int32_t>(std::char_traits<T>::length(text)) : 0)
    {
    }
    constexpr NyxStringViewT(std::basic_string_view<T> sv)
        : ptr(sv.data()), len(static_cast<int32_t>(sv.size()))
    {
    }
    NyxStringViewT(const NyxStringT<T>& s);

    const T* GetData() const { return ptr; }
    int32_t GetLength() const { return len; }
    bool IsEmpty() const { return len == 0; }
    T operator[](int32_t i) const { return ptr[i]; }
    std::basic_string_view<T> View() const { return {ptr ? ptr : EmptyText(), static_cast<size_t>(len)}; }

  private:
    static const T* EmptyText()
    {
        static const T empty[1] = {};
        return empty;
    }
    const T* ptr = nullptr;
    int32_t len = 0;
};

// UTF-8 codec shared by the conversions (implemented in HostSupport).
std::wstring Utf8ToWide(std::string_view bytes);
std::string WideToUtf8(std::wstring_view text);
// Windows-convention printf (see above).
std::wstring FormatWideV(const wchar_t* format, va_list args);
std::string FormatNarrowV(const char* format, va_list args);
int CompareNoCaseWide(std::wstring_view a, std::wstring_view b);
int CompareNoCaseNarrow(std::string_view a, std::string_view b);
void LowerWide(std::wstring& s);
void LowerNarrow(std::string& s);
void UpperWide(std::wstring& s);
void UpperNarrow(std::string& s);

template <typename T> class NyxStringT {
  public:
    using XCHAR = T;
    using YCHAR = std::conditional_t<std::is_same_v<T, wchar_t>, char, wchar_t>;
    using StringType = std::basic_string<T>;

    NyxStringT() = default;
    NyxStringT(const T* text) : s(text ? text : EmptyText()) {}
    NyxStringT(const T* text, int length)
        : s(text ? StringType(text, static_cast<size_t>(length > 0 ? length : 0)) : StringType())
    {
    }
    NyxStringT(T ch, int repeat = 1) : s(static_cast<size_t>(repeat > 0 ? repeat : 0), ch) {}
    NyxStringT(const StringType& text) : s(text) {}
    NyxStringT(StringType&& text) : s(std::move(text)) {}
    NyxStringT(std::basic_string_view<T> text) : s(text) {}
    NyxStringT(NyxStringViewT<T> view) : s(view.View()) {}
    // Conversions between the widths, by UTF-8.
    NyxStringT(const YCHAR* text)
    {
        if (text)
            s = Convert(std::basic_string_view<YCHAR>(text));
    }
    NyxStringT(const YCHAR* text, int length)
    {
        if (text && length > 0)
            s = Convert(std::basic_string_view<YCHAR>(text, static_cast<size_t>(length)));
    }
    explicit NyxStringT(const NyxStringT<YCHAR>& other) : s(Convert(other.View())) {}
    NyxStringT(const NyxStringT&) = default;
    NyxStringT(NyxStringT&&) noexcept = default;
    NyxStringT& operator=(const NyxStringT&) = default;
    NyxStringT& operator=(NyxStringT&&) noexcept = default;
    NyxStringT& operator=(const T* text)
    {
        s = text ? text : EmptyText();
        return *this;
    }
    NyxStringT& operator=(const YCHAR* text)
    {
        s = text ? Convert(std::basic_string_view<YCHAR>(text)) : StringType();
        return *this;
    }
    NyxStringT& operator=(const NyxStringT<YCHAR>& other)
    {
        s = Convert(other.View());
        return *this;
    }
    NyxStringT& operator=(T ch)
    {
        s.assign(1, ch);
        return *this;
    }
    ~NyxStringT() = default;

    operator const T*() const { return s.c_str(); }
    const T* GetString() const { return s.c_str(); }
    std::basic_string_view<T> View() const { return s; }
    const StringType& Std() const { return s; }
    StringType& Std() { return s; }

    int GetLength() const { return static_cast<int>(s.size()); }
    bool IsEmpty() const { return s.empty(); }
    void Empty() { s.clear(); }
    T GetAt(int i) const { return s[static_cast<size_t>(i)]; }
    void SetAt(int i, T ch) { s[static_cast<size_t>(i)] = ch; }
    T operator[](int i) const { return s[static_cast<size_t>(i)]; }

    NyxStringT Left(int n) const { return s.substr(0, static_cast<size_t>(Clamp(n))); }
    NyxStringT Right(int n) const
    {
        size_t k = static_cast<size_t>(Clamp(n));
        return s.substr(s.size() - k);
    }
    NyxStringT Mid(int first) const { return s.substr(static_cast<size_t>(Clamp(first))); }
    NyxStringT Mid(int first, int count) const
    {
        size_t f = static_cast<size_t>(Clamp(first));
        return s.substr(f, static_cast<size_t>(count > 0 ? count : 0));
    }

    NyxStringT& operator+=(NyxStringViewT<T> text)
    {
        s.append(text.View());
        return *this;
    }
    NyxStringT& operator+=(const NyxStringT& text)
    {
        s.append(text.s);
        return *this;
    }
    NyxStringT& operator+=(const T* text)
    {
        if (text)
            s.append(text);
        return *this;
    }
    NyxStringT& operator+=(T ch)
    {
        s.push_back(ch);
        return *this;
    }
    NyxStringT& Append(NyxStringViewT<T> text)
    {
        s.append(text.View());
        return *this;
    }
    NyxStringT& Append(const T* text, int length)
    {
        if (text && length > 0)
            s.append(text, static_cast<size_t>(length));
        return *this;
    }
    NyxStringT& AppendChar(T ch)
    {
        s.push_back(ch);
        return *this;
    }

    // Exact comparison in mode 0, case-insensitive in mode 1; <0, 0, >0.
    int Compare(NyxStringViewT<T> other, CompareCase mode = CaseSensitive) const
    {
        if (mode != CaseSensitive)
            return CompareNoCase(other);
        int r = View().compare(other.View());
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    int CompareNoCase(NyxStringViewT<T> other) const
    {
        if constexpr (std::is_same_v<T, wchar_t>)
            return CompareNoCaseWide(View(), other.View());
        else
            return CompareNoCaseNarrow(View(), other.View());
    }

    int Find(T ch, int start = 0) const { return Pos(s.find(ch, static_cast<size_t>(Clamp(start)))); }
    int Find(NyxStringViewT<T> text, int start = 0) const
    {
        return Pos(s.find(text.View(), static_cast<size_t>(Clamp(start))));
    }
    int ReverseFind(T ch) const { return Pos(s.rfind(ch)); }

    NyxStringT& Trim()
    {
        size_t b = 0, e = s.size();
        while (b < e && IsSpace(s[b]))
            ++b;
        while (e > b && IsSpace(s[e - 1]))
            --e;
        s = s.substr(b, e - b);
        return *this;
    }
    NyxStringT& TrimLeft()
    {
        size_t b = 0;
        while (b < s.size() && IsSpace(s[b]))
            ++b;
        s.erase(0, b);
        return *this;
    }
    NyxStringT& TrimRight()
    {
        size_t e = s.size();
        while (e > 0 && IsSpace(s[e - 1]))
            --e;
        s.erase(e);
        return *this;
    }
    NyxStringT& MakeLower()
    {
        Lower(s);
        return *this;
    }
    NyxStringT& MakeUpper()
    {
        if constexpr (std::is_same_v<T, wchar_t>)
            UpperWide(s);
        else
            UpperNarrow(s);
        return *this;
    }
    // Replaces every occurrence of `from` with `to` (found without regard to case in mode 1); returns
    // the number of replacements.
    int Replace(NyxStringViewT<T> from, NyxStringViewT<T> to, CompareCase mode = CaseSensitive)
    {
        if (from.IsEmpty())
            return 0;
        // Case folding maps each character to one character, so positions in the folded copies are
        // positions in the text.
        StringType haystack = s, needle(from.View());
        if (mode != CaseSensitive) {
            Lower(haystack);
            Lower(needle);
        }
        int count = 0;
        StringType out;
        size_t pos = 0;
        for (size_t hit; (hit = haystack.find(needle, pos)) != StringType::npos; pos = hit + needle.size()) {
            out.append(s, pos, hit - pos);
            out.append(to.View());
            ++count;
        }
        if (count) {
            out.append(s, pos, StringType::npos);
            s = std::move(out);
        }
        return count;
    }
    int Replace(T from, T to)
    {
        int count = 0;
        for (auto& c : s)
            if (c == from) {
                c = to;
                ++count;
            }
        return count;
    }

    // CString buffer protocol: a writable buffer of at least n characters plus a terminator.
    T* GetBuffer(int minLength = 0)
    {
        if (minLength > GetLength())
            s.resize(static_cast<size_t>(minLength));
        return s.data();
    }
    T* GetBufferSetLength(int length)
    {
        s.resize(static_cast<size_t>(length > 0 ? length : 0));
        return s.data();
    }
    // -1 takes the length up to the first zero.
    void ReleaseBuffer(int newLength = -1)
    {
        if (newLength < 0)
            newLength = static_cast<int>(std::char_traits<T>::length(s.c_str()));
        s.resize(static_cast<size_t>(newLength));
    }
    void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength < 0 ? 0 : newLength); }

    void Format(const T* format, ...)
    {
        va_list args;
        va_start(args, format);
        s = FormatV(format, args);
        va_end(args);
    }
    void AppendFormat(const T* format, ...)
    {
        va_list args;
        va_start(args, format);
        s += FormatV(format, args);
        va_end(args);
    }
    void FormatVa(const T* format, va_list args) { s = FormatV(format, args); }

    friend bool operator==(const NyxStringT& a, const NyxStringT& b) { return a.s == b.s; }
    friend bool operator==(const NyxStringT& a, const T* b) { return a.s == (b ? b : EmptyText()); }
    friend bool operator!=(const NyxStringT& a, const NyxStringT& b) { return a.s != b.s; }
    friend bool operator!=(const NyxStringT& a, const T* b) { return !(a == b); }
    friend bool operator<(const NyxStringT& a, const NyxStringT& b) { return a.s < b.s; }

    friend NyxStringT operator+(const NyxStringT& a, const NyxStringT& b) { return NyxStringT(a.s + b.s); }
    friend NyxStringT operator+(const NyxStringT& a, const T* b)
    {
        NyxStringT r(a);
        r += b;
        return r;
    }
    friend NyxStringT operator+(const T* a, const NyxStringT& b)
    {
        NyxStringT r(a);
        r += b;
        return r;
    }
    friend NyxStringT operator+(const NyxStringT& a, T b)
    {
        NyxStringT r(a);
        r += b;
        return r;
    }

  private:
    static const T* EmptyText()
    {
        static const T empty[1] = {};
        return empty;
    }
    static void Lower(StringType& text)
    {
        if constexpr (std::is_same_v<T, wchar_t>)
            LowerWide(text);
        else
            LowerNarrow(text);
    }
    static bool IsSpace(T c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }
    int Clamp(int n) const { return n < 0 ? 0 : (n > GetLength() ? GetLength() : n); }
    static int Pos(size_t p) { return p == StringType::npos ? -1 : static_cast<int>(p); }
    static StringType Convert(std::basic_string_view<YCHAR> other)
    {
        if constexpr (std::is_same_v<T, wchar_t>)
            return Utf8ToWide(other);
        else
            return WideToUtf8(other);
    }
    static StringType FormatV(const T* format, va_list args)
    {
        if constexpr (std::is_same_v<T, wchar_t>)
            return FormatWideV(format, args);
        else
            return FormatNarrowV(format, args);
    }

    StringType s;
};

template <typename T>
NyxStringViewT<T>::NyxStringViewT(const NyxStringT<T>& s) : ptr(s.GetString()), len(s.GetLength())
{
}

inline NyxStringT<wchar_t> operator+(NyxStringViewT<wchar_t> a, NyxStringViewT<wchar_t> b)
{
    std::wstring r(a.View());
    r.append(b.View());
    return NyxStringT<wchar_t>(std::move(r));
}
inline NyxStringT<char> operator+(NyxStringViewT<char> a, NyxStringViewT<char> b)
{
    std::string r(a.View());
    r.append(b.View());
    return NyxStringT<char>(std::move(r));
}

// Writes the text as UTF-8 (wide text converted), for logs and diagnostics.
template <typename T> std::ostream& operator<<(std::ostream& os, const NyxStringT<T>& s)
{
    if constexpr (std::is_same_v<T, wchar_t>)
        return os << WideToUtf8(s.View());
    else
        return os << s.View();
}

} // namespace NyxPlatform

using NyxPlatform::NyxStringT;
using NyxPlatform::NyxStringViewT;

namespace std {
template <typename T> struct hash<NyxPlatform::NyxStringT<T>> {
    size_t operator()(const NyxPlatform::NyxStringT<T>& s) const noexcept
    {
        return hash<basic_string_view<T>>()(s.View());
    }
};
} // namespace std
