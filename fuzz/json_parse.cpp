// Json::Parse over arbitrary bytes. A refused text leaves the value as it was and says why; an
// accepted one survives writing and parsing again unchanged, and parses the same as wide text.
#include "FuzzSupport.h"

#include <NyxJson.h>

using NyxFuzz::Check;

namespace {

void CheckRoundTrip(const Json::Variant& value, bool escapeNonAscii)
{
    const NyxStringT<wchar_t> written = Json::ValueToString(value, escapeNonAscii);
    Json::Variant again;
    NyxStringT<wchar_t> error;
    Check(Json::Parse(written, again, error), "written JSON parses");
    Check(again == value, "written JSON parses to the same value");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Json::Variant untouched(L"untouched");
    Json::Variant value = untouched;
    NyxStringT<wchar_t> error;
    const bool parsed = Json::Parse(NyxStringViewT<char>(bytes), value, error);
    if (!parsed) {
        Check(value == untouched, "a refused text leaves the value alone");
        Check(!error.IsEmpty(), "a refused text says why");
    } else {
        CheckRoundTrip(value, false);
        CheckRoundTrip(value, true);
    }

    if (NyxFuzz::IsUtf8(bytes)) {
        Json::Variant wideValue;
        NyxStringT<wchar_t> wideError;
        const bool wideParsed = Json::Parse(NyxFuzz::Wide(bytes), wideValue, wideError);
        Check(wideParsed == parsed, "wide and UTF-8 text are accepted alike");
        Check(!parsed || wideValue == value, "wide and UTF-8 text parse to the same value");
    }
    return 0;
}
