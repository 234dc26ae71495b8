// NyxUtils::MimeUtils and the MimeTypes constants.
#include <NyxText.h>

#include <gtest/gtest.h>

namespace {

using W = NyxStringT<wchar_t>;
namespace Mime = NyxUtils::MimeUtils;

TEST(MediaType, BareTypeAndTopLevelType)
{
    EXPECT_EQ(Mime::RemoveParameters(L"text/html; charset=ISO-8859-1"), L"text/html");
    EXPECT_EQ(Mime::RemoveParameters(L"  application/json  "), L"application/json");
    EXPECT_EQ(Mime::RemoveParameters(L""), L"");
    EXPECT_EQ(Mime::GetType(L"text/plain;charset=utf-8"), L"text");
    EXPECT_EQ(Mime::GetType(L"Application/JSON"), L"Application");
    EXPECT_EQ(Mime::GetType(L"text"), L"text");
}

struct ParameterCase {
    const wchar_t* value;
    const wchar_t* name;
    const wchar_t* expected;
};

TEST(MediaType, ParameterValues)
{
    const ParameterCase cases[] = {
        {L"text/html; charset=ISO-8859-1", L"charset", L"ISO-8859-1"},
        {L"text/html;CHARSET=utf-8", L"charset", L"utf-8"},
        {L"text/html; Charset = \"utf-8\" ", L"charset", L"utf-8"},
        {L"multipart/form-data; boundary=\"a;b\\\"c\"; charset=x", L"boundary", L"a;b\"c"},
        {L"multipart/form-data; boundary=\"a;b\"; charset=x", L"charset", L"x"},
        {L"text/html", L"charset", L""},
        {L"text/html; charset", L"charset", L""},
        {L"text/html; xcharset=1; charset=2", L"charset", L"2"},
        {L"text/html; charset=\"unterminated", L"charset", L"unterminated"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mime::GetParameterValue(c.value, c.name), c.expected) << c.value << " / " << c.name;
    EXPECT_EQ(Mime::GetParameterValue(L"text/html; charset=a", MimeTypes::Parameters::charset), L"a");
}

TEST(MediaType, AppendUtf8CharsetReplacesAnyCharset)
{
    EXPECT_EQ(Mime::AppendUtf8Charset(MimeTypes::application::json), L"application/json; charset=utf-8");
    EXPECT_EQ(Mime::AppendUtf8Charset(L"text/plain; Charset=latin1; format=flowed"),
              L"text/plain; format=flowed; charset=utf-8");
    EXPECT_EQ(Mime::GetParameterValue(Mime::AppendUtf8Charset(MimeTypes::text::plain), L"charset"), L"utf-8");
}

TEST(MediaType, FromFileExtension)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"zip", L"application/zip"},
        {L".ZIP", L"application/zip"},
        {L"png", L"image/png"},
        {L"jpg", L"image/jpeg"},
        {L"json", L"application/json"},
        {L"htm", L"text/html"},
        {L"txt", L"text/plain"},
        {L"7z", L"application/x-7z-compressed"},
        {L"unknownext", L"application/octet-stream"},
        {L"", L"application/octet-stream"},
    };
    for (const auto& [extension, type] : cases)
        EXPECT_EQ(Mime::GetMimeTypeFromFileExtension(extension), type) << extension;
}

} // namespace
