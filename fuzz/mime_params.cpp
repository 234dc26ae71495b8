// The media-type helpers over arbitrary header values: the bare type, parameter values, the
// top-level type and the charset replacement.
#include "FuzzSupport.h"

#include <NyxText.h>

using NyxFuzz::Check;
namespace Mime = NyxUtils::MimeUtils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first line names the parameter asked for; the rest is the header value.
    const size_t newline = bytes.find('\n');
    const NyxStringT<wchar_t> name = NyxFuzz::Wide(bytes.substr(0, newline));
    const NyxStringT<wchar_t> value =
        NyxFuzz::Wide(newline == bytes.npos ? std::string_view() : bytes.substr(newline + 1));

    const NyxStringT<wchar_t> bare = Mime::RemoveParameters(value);
    Check(bare.Find(L';') < 0, "the bare type has no parameters");
    NyxStringT<wchar_t> trimmed = bare;
    Check(trimmed.Trim() == bare, "the bare type is trimmed");
    Check(Mime::GetType(value).Find(L'/') < 0, "the top-level type has no slash");
    Mime::GetParameterValue(value, name);
    Mime::GetMimeTypeFromFileExtension(value);

    const NyxStringT<wchar_t> withCharset = Mime::AppendUtf8Charset(value);
    Check(Mime::RemoveParameters(withCharset) == bare, "the charset leaves the type alone");
    Check(withCharset.View().ends_with(L"; charset=utf-8"), "the charset comes last");
    // A quote the value leaves open runs to its end, and so swallows what follows; the library only
    // appends the charset to its own types.
    if (value.Find(L'"') < 0)
        Check(Mime::GetParameterValue(withCharset, MimeTypes::Parameters::charset) == L"utf-8",
              "the appended charset is read back");
    return 0;
}
