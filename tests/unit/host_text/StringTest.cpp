// NyxStringT: UTF-8 conversions, Windows-convention formatting, comparisons and the CString
// operations the library relies on.
#include <NyxString.h>

#include <gtest/gtest.h>

#include "Utf8IllFormedCases.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using W = NyxStringT<wchar_t>;
using N = NyxStringT<char>;

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::wstring wide;
};

TEST(Utf8, DecodesWellFormedAndReplacesMalformedSequences)
{
    const Utf8Case cases[] = {
        {"ascii", "field-name", L"field-name"},
        {"two bytes", "\xC3\xA4", L"\u00E4"},
        {"three bytes", "\xE2\x82\xAC", L"\u20AC"},
        {"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"lone continuation",
         "a\x80"
         "b",
         L"a\uFFFDb"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
        {"broken after two of four",
         "\xF0\x9F\x98"
         "A",
         L"\uFFFDA"},
        {"truncated at end", "ok\xE2\x82", L"ok\uFFFD"},
        {"truncated before ascii",
         "\xE2\x82"
         "z",
         L"\uFFFDz"},
        {"invalid lead byte", "\xFF", L"\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(W(c.bytes.c_str(), static_cast<int>(c.bytes.size())).Std(), c.wide) << c.name;
}

TEST(Utf8, IllFormedInputIsReplacedByMaximalSubparts)
{
    for (const auto& c : NyxTest::Utf8IllFormedCases)
        EXPECT_EQ(W(c.bytes.c_str(), static_cast<int>(c.bytes.size())).Std(), c.text) << c.name;
}

TEST(Utf8, EncodesAndRoundTripsEveryPlane)
{
    std::wstring all = L"a\u00E4\u20AC\U0001F600\U0010FFFF";
    N narrow(W(all.c_str()));
    EXPECT_EQ(narrow.Std(), "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
    EXPECT_EQ(W(narrow).Std(), all);
}

// Long ASCII runs are converted a block of units at a time: a character beyond ASCII, or a byte
// that is no UTF-8, at every place in and around the blocks must come out as at the front.
TEST(Utf8, TextBeyondAsciiAnywhereInALongAsciiRunConvertsBothWays)
{
    const std::string ascii(40, 'a');
    const std::wstring wideAscii(40, L'a');
    for (size_t at = 0; at <= ascii.size(); ++at) {
        std::string bytes = ascii.substr(0, at) + "\xC3\xA4" + ascii.substr(at);
        std::wstring wide = wideAscii.substr(0, at) + L"\u00E4" + wideAscii.substr(at);
        EXPECT_EQ(W(bytes.c_str(), static_cast<int>(bytes.size())).Std(), wide) << at;
        EXPECT_EQ(N(W(wide.c_str())).Std(), bytes) << at;
        std::string broken = ascii.substr(0, at) + "\xFF" + ascii.substr(at);
        EXPECT_EQ(W(broken.c_str(), static_cast<int>(broken.size())).Std(),
                  wideAscii.substr(0, at) + L"\uFFFD" + wideAscii.substr(at))
            << at;
    }
}

TEST(Utf8, WideTextThatIsNoCharacterBecomesReplacement)
{
    std::wstring bad = {L'x', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)};
    EXPECT_EQ(N(W(bad.c_str())).Std(), "x\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Format, FollowsTheWindowsConvention)
{
    W w;
    w.Format(L"%s=%d", L"count", 5);
    EXPECT_EQ(w, L"count=5");
    w.Format(L"%S|%hs|%ls", "narrow\xC3\xA4", "h", L"l");
    EXPECT_EQ(w, L"narrow\u00E4|h|l");
    w.Format(L"%u %g %g %g", 4000000000u, 0.5, 1234567.0, 3.0);
    EXPECT_EQ(w, L"4000000000 0.5 1.23457e+06 3");
    w.Format(L"%lld %I64d %I64u", LLONG_MIN, 1LL << 40, ~0ULL);
    EXPECT_EQ(w, L"-9223372036854775808 1099511627776 18446744073709551615");
    w.Format(L"[%5d][%-5s][%05.1f][%x][%c][%%][%.2s]", 42, L"ab", 3.14159, 255u, L'Z', L"xyz");
    EXPECT_EQ(w, L"[   42][ab   ][003.1][ff][Z][%][xy]");
    w.Format(L"%s", static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(w, L"(null)");

    N n;
    n.Format("%s:%S:%d", "own", L"\u00E4", -7);
    EXPECT_EQ(n.Std(), "own:\xC3\xA4:-7");
}

TEST(Format, AppendsAndKeepsLongFieldsWhole)
{
    W w(L"a");
    w.AppendFormat(L"%d", 1);
    w.AppendFormat(L"-%s", L"b");
    EXPECT_EQ(w, L"a1-b");
    w.Format(L"%0600d", 7);
    ASSERT_EQ(w.GetLength(), 600);
    EXPECT_EQ(w[599], L'7');
}

// Two pages, the second inaccessible: text placed right before it is not terminated within reach,
// and reading one unit past it crashes.
class GuardedText {
  public:
    GuardedText()
    {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page = info.dwPageSize;
        base = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base + page, page, PAGE_NOACCESS, &old);
#else
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        base = static_cast<char*>(
            mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base + page, page, PROT_NONE);
#endif
    }
    ~GuardedText()
    {
#ifdef _WIN32
        VirtualFree(base, 0, MEM_RELEASE);
#else
        munmap(base, 2 * page);
#endif
    }
    // `bytes` copied to end exactly at the guard, without a terminator.
    template <typename C> const C* Unterminated(const C* text, size_t units)
    {
        char* at = base + page - units * sizeof(C);
        std::memcpy(at, text, units * sizeof(C));
        return reinterpret_cast<const C*>(at);
    }

  private:
    size_t page = 0;
    char* base = nullptr;
};

TEST(Format, PrecisionBoundsWhatIsReadOfAText)
{
    GuardedText guard;
    W w;
    w.Format(L"[%.3s]", guard.Unterminated(L"abc", 3));
    EXPECT_EQ(w, L"[abc]");
    w.Format(L"[%.4S]", guard.Unterminated("x\xC3\xA4y", 4));
    EXPECT_EQ(w, L"[x\u00E4y]");
    N n;
    n.Format("[%-5.2s]", guard.Unterminated("ab", 2));
    EXPECT_EQ(n.Std(), "[ab   ]");
    n.Format("[%.2S]", guard.Unterminated(L"\u00E4b", 2));
    EXPECT_EQ(n.Std(), "[\xC3\xA4]") << "two bytes: a character is not cut";
    n.Format("[%.3S][%.1S]", L"\u00E4bc", L"\u00E4");
    EXPECT_EQ(n.Std(), "[\xC3\xA4"
                       "b][]");
    w.Format(L"[%.0s][%.2S]", L"abc", "\xC3\xA4\xC3\xA4");
    EXPECT_EQ(w, L"[][\u00E4]");
}

TEST(Format, NegativeStarPrecisionIsNoPrecisionAndOtherWidthCharactersConvert)
{
    W w;
    w.Format(L"[%.*s][%.*d][%.*f][%*.*s]", -1, L"abc", -5, 42, -2, 1.5, 4, -1, L"xy");
    EXPECT_EQ(w, L"[abc][42][1.500000][  xy]");
    N n;
    n.Format("[%.*s][%.*s]", -3, "abc", 1, "abc");
    EXPECT_EQ(n.Std(), "[abc][a]");

    // %C takes a character of the other width: a narrow one is a byte of UTF-8 text, which above
    // 0x7F is no character on its own.
    w.Format(L"[%C][%C][%c][%hc]", 'A', static_cast<char>(0xE9), L'\u00E9', static_cast<char>(0xC3));
    EXPECT_EQ(w, L"[A][\uFFFD][\u00E9][\uFFFD]");
    n.Format("[%C][%lc][%c]", L'\u00E9', L'\u20AC', 'z');
    EXPECT_EQ(n.Std(), "[\xC3\xA9][\xE2\x82\xAC][z]");
}

TEST(Compare, ExactAndCaseInsensitiveOrders)
{
    EXPECT_EQ(W(L"abc").Compare(L"abc"), 0);
    EXPECT_LT(W(L"Abc").Compare(L"abc"), 0);
    EXPECT_GT(W(L"abd").Compare(L"abc", NyxPlatform::CaseSensitive), 0);
    EXPECT_EQ(W(L"Content-Type").CompareNoCase(L"content-type"), 0);
    EXPECT_LT(W(L"ab").CompareNoCase(L"ABC"), 0);
    // As if both were lower-cased: '_' (0x5F) sorts before every letter, not between the cases.
    EXPECT_LT(W(L"a_z").CompareNoCase(L"aBc"), 0);
    EXPECT_GT(W(L"aBc").CompareNoCase(L"a_z"), 0);
    EXPECT_EQ(W(L"X").Compare(L"x", NyxPlatform::CaseInsensitive), 0);
    EXPECT_LT(N("a_z").CompareNoCase("aBc"), 0);
}

// Case rules are Unicode's simple mappings from a fixed table: the same answers under every
// locale a process may set, and on both builds (characters beyond the BMP are pairs on one).
TEST(Compare, CaseFoldingIsUnicodesWhateverTheLocale)
{
    struct Folding {
        const wchar_t *a, *b;
        int expected; // sign of a.CompareNoCase(b)
    } foldings[] = {
        {L"\u00C4\u00D6\u00DC", L"\u00E4\u00F6\u00FC", 0},
        {L"\u03A3\u0391\u03A3", L"\u03C3\u03B1\u03C2", 0}, // final sigma folds to sigma
        {L"\u212A", L"k", 0},                              // Kelvin sign
        {L"\u13A0", L"\uAB70", 0},                         // Cherokee folds to its capitals
        {L"\U00010400x", L"\U00010428X", 0},               // Deseret, beyond the BMP
        {L"Stra\u00DFe", L"STRASSE", 1},                   // no full folding: one character each
        {L"\u0130", L"i", 1},                              // dotted capital I has no simple folding
        {L"_", L"A", -1},
        {L"\U00010400", L"\uFFFD", 1}, // code point order on both builds
    };
    struct Change {
        const wchar_t *text, *lower, *upper;
    } changes[] = {
        {L"\u00C4b\u03A3\u03C2", L"\u00E4b\u03C3\u03C2", L"\u00C4B\u03A3\u03A3"},
        {L"\u212A\u0130", L"ki", L"\u212A\u0130"},
        {L"stra\u00DFe \u01C5", L"stra\u00DFe \u01C6", L"STRA\u00DFE \u01C4"},
        {L"\U00010400\U00010428", L"\U00010428\U00010428", L"\U00010400\U00010400"},
    };
    for (const char* locale : {"C", "C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8", ".UTF8"}) {
        if (!std::setlocale(LC_ALL, locale))
            continue;
        for (const Folding& f : foldings) {
            const int r = W(f.a).CompareNoCase(f.b);
            EXPECT_EQ((r > 0) - (r < 0), f.expected) << locale << " " << N(W(f.a)).Std();
            EXPECT_EQ(W(f.b).CompareNoCase(f.a), -r) << locale << " " << N(W(f.a)).Std();
        }
        for (const Change& c : changes) {
            EXPECT_EQ(W(c.text).MakeLower(), c.lower) << locale << " " << N(W(c.text)).Std();
            EXPECT_EQ(W(c.text).MakeUpper(), c.upper) << locale << " " << N(W(c.text)).Std();
        }
        EXPECT_EQ(N("\xC3\x84"
                    "a")
                      .CompareNoCase("\xC3\xA4"
                                     "A"),
                  -1)
            << "narrow text folds ASCII only";
    }
    std::setlocale(LC_ALL, "C");
}

TEST(Operations, SearchTrimReplaceAndSlices)
{
    W w(L"  a,b,a  ");
    EXPECT_EQ(w.Find(L'a'), 2);
    EXPECT_EQ(w.Find(L'a', 3), 6);
    EXPECT_EQ(w.ReverseFind(L'a'), 6);
    EXPECT_EQ(w.Find(L'q'), -1);
    EXPECT_EQ(w.Trim(), L"a,b,a");
    EXPECT_EQ(w.Replace(L"a", L"xy"), 2);
    EXPECT_EQ(w, L"xy,b,xy");
    W mixed(L"Ab-aB-ab");
    EXPECT_EQ(mixed.Replace(L"AB", L"_", NyxPlatform::CaseInsensitive), 3);
    EXPECT_EQ(mixed, L"_-_-_");
    EXPECT_EQ(W(L"HeLLo").MakeLower(), L"hello");
    EXPECT_EQ(W(L"hello").Left(2), L"he");
    EXPECT_EQ(W(L"hello").Mid(3), L"lo");
    EXPECT_EQ(W(L"hello").Left(99), L"hello");
    EXPECT_EQ(W(L"hello").Mid(99), L"");
    EXPECT_EQ(W(L"hello").Mid(-1), L"hello");
    EXPECT_EQ(NyxPlatform::operator+(NyxStringViewT<wchar_t>(L"ab"), NyxStringViewT<wchar_t>(L"cd")),
              L"abcd");
    W grown;
    grown += L"x";
    grown += L'y';
    grown.Append(L"z");
    EXPECT_EQ(grown, L"xyz");
}

TEST(Buffer, GetBufferAndReleaseTakeTheLengthAsCStringDoes)
{
    W w(L"old");
    wchar_t* p = w.GetBuffer(10);
    std::wcscpy(p, L"written");
    w.ReleaseBuffer(-1);
    EXPECT_EQ(w, L"written");
    EXPECT_EQ(w.GetLength(), 7);

    p = w.GetBuffer(20);
    std::wcscpy(p, L"abcdef");
    w.ReleaseBufferSetLength(3);
    EXPECT_EQ(w, L"abc");

    W empty;
    p = empty.GetBuffer(4);
    p[0] = L'\0';
    empty.ReleaseBuffer();
    EXPECT_TRUE(empty.IsEmpty());
}

} // namespace
