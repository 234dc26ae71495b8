// TextStreamReader: UTF-8 of its own, other charsets through the platform, pieces of any size.
#include "NyxStream.h"
#include "StreamFixtures.h"

#include <gtest/gtest.h>

using NyxUtils::MemStream;
using NyxUtils::TextStreamReader;
using namespace StreamTest;

namespace {

// Feeds raw bytes through a scripted stream into the reader and compares the whole decoded text,
// with the piece size deciding where the reads cut the bytes. The default piece is larger than any
// text here, so the table cases arrive in one read, while the piece test repeats its texts with
// tiny reads to show that state carries over between them. Bytes that cannot be decoded become
// U+FFFD, and the reader reports no error of its own: a failed read just ends the text.
std::wstring Decode(const std::string& bytes, const wchar_t* charset, size_t piece = 1 << 20)
{
    return TextStreamReader(Attach(new ScriptedStream(bytes, piece)), charset).ReadToEnd().GetString();
}

const std::wstring Smile = L"\U0001F600"; // one character, two units where wchar_t is 16-bit

} // namespace

TEST(TextStreamReaderTest, DecodesByCharsetTable)
{
    struct Case {
        const char* what;
        // A std::string, because the UTF-16 cases contain zero bytes and need an explicit length.
        std::string bytes;
        const wchar_t* charset;
        std::wstring text;
    };
    // In the invalid case FF gives one replacement, C3 gives another because "(" cannot continue
    // it and is kept, and the cut-off pair E2 82 gives a single one at the end. Names that are
    // unknown, empty or carry an option fall back to UTF-8, which is why E9 alone becomes U+FFFD
    // in the option case and not the Latin-1 letter.
    const Case cases[] = {
        {"utf-8", "caf\xC3\xA9 \xE2\x82\xAC", L"UTF-8", L"caf\u00E9 \u20AC"},
        {"name case and spaces", "\xC3\xA9", L" utf8 ", L"\u00E9"},
        {"beyond the BMP", "\xF0\x9F\x98\x80", L"UTF-8", Smile},
        {"BOM dropped", "\xEF\xBB\xBFok", L"UTF-8", L"ok"},
        {"only a leading BOM", "a\xEF\xBB\xBF", L"UTF-8", L"a\uFEFF"},
        {"invalid bytes", "a\xFF\xC3(\xE2\x82", L"UTF-8", L"a\uFFFD\uFFFD(\uFFFD"},
        {"latin-1", "caf\xE9", L"ISO-8859-1", L"caf\u00E9"},
        {"windows-1252", "\x80 \x93q\x94", L"windows-1252", L"\u20AC \u201Cq\u201D"},
        {"utf-16 with BOM",
         std::string("\xFF\xFE"
                     "a\0\xAC\x20",
                     6),
         L"UTF-16", L"a\u20AC"},
        {"utf-16le pair", std::string("=\xD8\x00\xDE", 4), L"utf-16le", Smile},
        {"shift_jis", "\x93\xFA\x96\x7B", L"Shift_JIS", L"\u65E5\u672C"},
        {"invalid in charset", "a\x80z", L"US-ASCII", L"a\uFFFDz"},
        {"unknown name", "\xC3\xA9", L"x-no-such-charset", L"\u00E9"},
        {"empty name", "\xC3\xA9", L"", L"\u00E9"},
        // Converter options ride on '/' in the name; such a name is not a charset.
        {"option in name", "caf\xE9", L"ISO-8859-1//TRANSLIT", L"caf\uFFFD"},
        {"empty text", "", L"UTF-8", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.bytes, c.charset), c.text) << c.what;
}

TEST(TextStreamReaderTest, PiecesOfAnySizeDecodeAsTheWhole)
{
    // Holds sequences of one to four bytes, a stray FF, a three-byte sequence broken off by a
    // space and a four-byte one broken off by the end. Each broken sequence must give one
    // replacement, however the reads divide it.
    const std::string utf8 = "\xEF\xBB\xBFx\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xE2\x82 \xF0\x9F\x98";
    const std::wstring expected = L"x\u00E9\u20AC" + Smile + L"\uFFFD\uFFFD \uFFFD";
    const std::string utf16("\xFF\xFE"
                            "a\0=\xD8\x00\xDE",
                            8);
    // The longest sequence has four bytes, so sizes 1 to 5 cut inside sequences at varying places.
    // In the UTF-16 text, size 1 splits the units themselves and size 2 parts the two halves of
    // the surrogate pair.
    for (size_t piece = 1; piece <= 5; ++piece) {
        EXPECT_EQ(Decode(utf8, L"UTF-8", piece), expected) << piece;
        EXPECT_EQ(Decode(utf16, L"UTF-16", piece), L"a" + Smile) << piece;
    }
    // A sequence cut off by the end of the text, in a charset of the platform.
    EXPECT_EQ(Decode(std::string("a\0=", 3), L"UTF-16LE", 1), L"a\uFFFD");
}

TEST(TextStreamReaderTest, ReadsFromThePositionAndStopsAtAFailure)
{
    NyxUtils::Stream s = MemStream::OpenOnCopy("skip:rest", 9);
    ASSERT_TRUE(s.Seek(5));
    EXPECT_EQ(TextStreamReader(s, L"UTF-8").ReadToEnd(), L"rest");
    // The eight bytes come as 3, 3 and 2, then the next read fails; what was decoded before is
    // still returned.
    EXPECT_EQ(TextStreamReader(Attach(new ScriptedStream("got this", 3, true)), L"UTF-8").ReadToEnd(),
              L"got this");
    // An empty handle fails its first read, which leaves an empty text.
    EXPECT_EQ(TextStreamReader(NyxUtils::Stream(), L"UTF-8").ReadToEnd(), L"");
}
