// Charsets whose names hold "16" or "32" without being UTF-16 or UTF-32: a byte they cannot decode
// becomes one U+FFFD, and the characters after it are kept.
#include <gtest/gtest.h>

#include "../../../fuzz/FuzzSupport.h"

#include <NyxStream.h>

#include <string>

namespace {

NyxStringT<wchar_t> Decode(const std::string& bytes, const wchar_t* charset)
{
    return NyxUtils::TextStreamReader(NyxUtils::MemStream::OpenOnCopy(bytes.data(), bytes.size()), charset)
        .ReadToEnd();
}

TEST(TextStreamReaderRegression, AnInvalidByteCostsOneCharacterOnly)
{
    struct Case {
        const wchar_t* charset;
        const char* invalidByte;
    };
    for (const Case& c : {Case{L"CP932", "\x80"}, Case{L"IBM-932", "\x80"}, Case{L"CP1162", "\xDB"},
                          Case{L"CP1161", "\x80"}, Case{L"ISO-8859-3", "\xA5"}})
        EXPECT_EQ(Decode(std::string("a") + c.invalidByte + "bcd", c.charset).Std(), L"a\uFFFDbcd")
            << c.charset;
    // The Unicode forms still skip a whole code unit.
    EXPECT_EQ(Decode(std::string("\x00\xD8\x41\x00", 4), L"UTF-16LE").Std(), L"\uFFFDA");
    EXPECT_EQ(Decode(std::string("\x00\x00\x11\x00\x41\x00\x00\x00", 8), L"UTF-32LE").Std(), L"\uFFFDA");
}

// The same bytes must decode to the same text however the network cuts them into pieces, also in the
// charsets that carry a shift state: fed in small pieces, a converter takes the start of a bad UTF-7
// base64 run into its state before the error shows and would lose the rest of the run as well.
TEST(TextStreamReaderRegression, InvalidUtf7DecodesTheSameInPieces)
{
    const std::string bytes("D\0\0\0+3333333333333333333333333KK3KDD\xc5", 38);
    const NyxStringT<wchar_t> whole =
        NyxUtils::TextStreamReader(NyxUtils::MemStream::OpenOnCopy(bytes.data(), bytes.size()), L"UTF-7")
            .ReadToEnd();
    const NyxStringT<wchar_t> pieced =
        NyxUtils::TextStreamReader(NyxFuzz::PieceStream::Create(bytes, {1}), L"UTF-7").ReadToEnd();
    EXPECT_EQ(pieced.Std(), whole.Std());

    const std::string valid = "A+ImIDkQ.";
    EXPECT_EQ(NyxUtils::TextStreamReader(NyxFuzz::PieceStream::Create(valid, {1}), L"UTF-7").ReadToEnd().Std(),
              L"A\u2262\u0391.");
}

} // namespace
