// TextStreamReader over arbitrary bytes in every kind of charset it accepts: UTF-8 (its own decoder),
// single-byte, multi-byte, UTF-16/32 and stateful ones (the platform's converter), and names it
// does not know. A stream that hands out its bytes in small pieces must decode exactly as one that
// hands out everything at once, and UTF-8 must decode as the host's own conversion does.
#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

using NyxFuzz::Check;

namespace {

const wchar_t* const kCharsets[] = {
    L"UTF-8",  L"utf8",        L"ISO-8859-1", L"windows-1252",    L"KOI8-R",  L"ISO-8859-16",
    L"CP932",  L"CP1162",      L"Shift_JIS",  L"EUC-JP",          L"GB18030", L"Big5",
    L"EUC-KR", L"UTF-16",      L"UTF-16LE",   L"UTF-16BE",        L"UTF-32",  L"UTF-32BE",
    L"UCS-2",  L"ISO-2022-JP", L"UTF-7",      L"no-such-charset", L" UTF-8 ", L"UTF-8//IGNORE",
    L"",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    NyxStringT<wchar_t> charset;
    if (input.ConsumeBool())
        charset = kCharsets[input.ConsumeIntegralInRange<size_t>(0, std::size(kCharsets) - 1)];
    else
        charset = NyxFuzz::Wide(input.ConsumeRandomLengthString(24));
    std::vector<uint32_t> pieces(input.ConsumeIntegralInRange<size_t>(1, 4));
    for (uint32_t& piece : pieces)
        piece = input.ConsumeIntegralInRange<uint32_t>(1, 7);
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    const NyxStringT<wchar_t> whole =
        NyxUtils::TextStreamReader(NyxUtils::MemStream::OpenOnCopy(bytes.data(), bytes.size()), charset)
            .ReadToEnd();
    const NyxStringT<wchar_t> pieced =
        NyxUtils::TextStreamReader(NyxFuzz::PieceStream::Create(bytes, pieces), charset).ReadToEnd();
    Check(pieced == whole, "pieces decode as the whole");

    NyxStringT<wchar_t> name = charset;
    name.Trim();
    if (name.CompareNoCase(L"UTF-8") == 0 || name.CompareNoCase(L"utf8") == 0) {
        std::wstring expected = NyxPlatform::Utf8ToWide(bytes);
        if (!expected.empty() && expected.front() == 0xFEFF)
            expected.erase(0, 1);
        Check(whole.Std() == expected, "UTF-8 decodes as the host's conversion");
    }
    return 0;
}
