// Names on the wire: UTF-8 out, anything in, and no line breaks ever.
#include "wininet/ftp/FtpNames.h"

#include <gtest/gtest.h>

using namespace WinPort::Ftp;

namespace {

TEST(FtpNames, RoundTripsUnicode)
{
    const std::wstring name = L"caf\u00e9/\u65e5\u672c/\U0001F600.txt";
    auto wire = ToWireName(name);
    ASSERT_TRUE(wire.has_value());
    EXPECT_EQ(*wire, "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80.txt");
    EXPECT_EQ(FromWireText(*wire), name);
}

TEST(FtpNames, RefusesLineBreaksAndImpossibleCharacters)
{
    for (const std::wstring& bad :
         {std::wstring(L"a\r\nDELE b"), std::wstring(L"a\nb"), std::wstring(L"a\rb"),
          std::wstring(1, static_cast<wchar_t>(0xD800)), std::wstring(1, static_cast<wchar_t>(0x110000))})
        EXPECT_FALSE(ToWireName(bad).has_value());
}

TEST(FtpNames, ForeignBytesBecomeReplacementCharacters)
{
    EXPECT_EQ(FromWireText("caf\xe9"), L"caf\uFFFD");               // Latin-1
    EXPECT_EQ(FromWireText("\xc0\xaf"), L"\uFFFD\uFFFD");           // overlong '/'
    EXPECT_EQ(FromWireText("\xed\xa0\x80"), L"\uFFFD\uFFFD\uFFFD"); // surrogate
    EXPECT_EQ(FromWireText("\xe6\x97"), L"\uFFFD");                 // cut short: one maximal subpart
}

} // namespace
