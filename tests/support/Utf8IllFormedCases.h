#pragma once
// Ill-formed UTF-8 and what every decoder of ours makes of it: one U+FFFD for each maximal subpart
// (the longest start of a well-formed sequence, or else a single byte), as Unicode recommends.
// Run against each decoder, so that the host strings and the platform layer never disagree.
#include <string>

namespace NyxTest {

struct Utf8IllFormedCase {
    const char* name;
    std::string bytes;
    const wchar_t* text;
};

inline const Utf8IllFormedCase Utf8IllFormedCases[] = {
    {"lone continuation", "a\x80z", L"a\uFFFDz"},
    {"two continuations", "\x80\xBF", L"\uFFFD\uFFFD"},
    {"two-byte lead at the end", "\xC3", L"\uFFFD"},
    {"two-byte lead before ascii", "\xC3(", L"\uFFFD("},
    {"three-byte start at the end", "ok\xE2\x82", L"ok\uFFFD"},
    {"three-byte start before ascii", "\xE2\x82z", L"\uFFFDz"},
    {"four-byte start before ascii",
     "\xF0\x9F\x98"
     "A",
     L"\uFFFDA"},
    {"overlong two bytes", "\xC0\xAF", L"\uFFFD\uFFFD"},
    {"overlong three bytes", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
    {"overlong four bytes", "\xF0\x80\x80\xAF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lead beyond F4", "\xF5\x80", L"\uFFFD\uFFFD"},
    {"bytes that never occur", "\xFE\xFF", L"\uFFFD\uFFFD"},
    {"a start cut by another start", "\xE1\x80\xE2\x82\xAC", L"\uFFFD\u20AC"},
    // The example of the Unicode standard (chapter 3, U+FFFD substitution of maximal subparts).
    {"mixed",
     "a\xF1\x80\x80\xE1\x80\xC2"
     "b\x80"
     "c\x80\xBF"
     "d",
     L"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
};

} // namespace NyxTest
