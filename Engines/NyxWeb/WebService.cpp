/*
 * Signs web-service calls and raises WinINet's connection limits. For a call, the parameters, the
 * secret and one timestamp are gathered in a sorted map, joined behind the URL's path and hashed;
 * the hash and the timestamp then go into the parameters or the URL's query. The limits are a
 * separate, process-wide matter and need the library to be initialized first.
 */
#include "WebService.h"

#include "LibraryStartup.h"
#include "WebServiceMd5.h"

#include <NyxText.h>
#include <NyxTime.h>
#include <NyxUrl.h>
#include <wininet.h>

#include <map>
#include <optional>

namespace NyxWeb::WebService {

namespace {

// This order also fixes the order of the pairs in the signed text, whatever order the parameters
// came in: b=2 and A=1 are signed as A=1, then b=2.
struct NoCaseLess {
    bool operator()(const NyxStringT<wchar_t>& a, const NyxStringT<wchar_t>& b) const
    {
        return a.CompareNoCase(b) < 0;
    }
};

// Names differing only in letter case are one key; the first one inserted keeps its spelling and text.
using SigningMap = std::map<NyxStringT<wchar_t>, NyxStringT<wchar_t>, NoCaseLess>;

// The text a parameter value contributes to the signature; none for kinds that are not signed.
std::optional<NyxStringT<wchar_t>> Render(const Json::Variant& value)
{
    switch (value.GetKind()) {
    case Json::Kind::String:
        return value.AsString();
    case Json::Kind::Number: {
        NyxStringT<wchar_t> text;
        // %g keeps six significant digits and drops trailing zeros: 2.0 becomes "2" and 1234567
        // becomes "1.23457e+06". Changing the format changes the signature of every call with such
        // a number.
        text.Format(L"%g", value.AsNumber());
        return text;
    }
    case Json::Kind::Bool:
        return NyxStringT<wchar_t>(value.AsBool() ? L"true" : L"false");
    default:
        return std::nullopt;
    }
}

NyxStringT<wchar_t> Signature(const NyxStringT<wchar_t>& url, const SigningMap& map)
{
    std::vector<NyxStringT<wchar_t>> pairs;
    pairs.reserve(map.size());
    for (const auto& [name, text] : map)
        pairs.push_back(name + L"=" + text);
    NyxStringT<wchar_t> signedText =
        SystemIO::URL(url).GetPath() + L"?" + NyxUtils::String::Join(L"&", pairs);

    // Hashing UTF-8 bytes makes the result independent of the width of wchar_t. The 16 digest
    // bytes come back as 32 hex characters.
    NyxStringT<char> bytes = NyxUtils::DataEncoding::Utf8Encode(signedText);
    Md5 md5;
    md5.Update(bytes.GetString(), static_cast<size_t>(bytes.GetLength()));
    Md5::Digest digest = md5.Finish();
    return NyxUtils::DataEncoding::HexEncode(digest.data(), digest.size());
}

} // namespace

NyxStringT<wchar_t> EncodeURLForWebService(const NyxStringT<wchar_t>& url,
                                           const NyxStringT<wchar_t>& signingSecret, Json::Object* params)
{
    NyxStringT<wchar_t> result = url;
    // Made once, because the time that is sent has to be the very text that was signed.
    NyxStringT<wchar_t> timestamp = NyxUtils::String::ToStringW(
        static_cast<long long>(NyxUtils::Time::Now().ToTimeT(NyxUtils::TimeZoneUTC)));

    SigningMap map;
    if (params) {
        for (int i = 0; i < params->GetSize(); ++i) {
            const NyxStringT<wchar_t>& name = params->GetValueName(i);
            const Json::Variant* value = params->GetValue(name);
            if (!value)
                continue;
            if (auto text = Render(*value))
                map.emplace(name, std::move(*text));
        }
    }
    map.emplace(L"apisignature", signingSecret);
    map.emplace(L"timestamp", timestamp);

    // Computed before the results are added, so neither the new apikey nor the changed query is
    // part of what is signed.
    NyxStringT<wchar_t> signature = Signature(url, map);
    if (params) {
        params->AddValue(L"apikey", Json::Variant(signature));
        params->AddValue(L"timestamp", Json::Variant(timestamp));
        return result;
    }
    SystemIO::URL::AppendQueryParam(result, L"apikey", signature);
    SystemIO::URL::AppendQueryParam(result, L"timestamp", timestamp);
    return result;
}

void IncreaseConnectionLimits(uint32_t minimum)
{
    if (!IsLibraryInitialized())
        return;
    for (DWORD option : {INTERNET_OPTION_MAX_CONNS_PER_SERVER, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER}) {
        DWORD current = 0;
        DWORD length = sizeof current;
        // The null handle addresses the process-wide setting. An option that can't be read is left
        // alone and the other one is still tried.
        if (!InternetQueryOptionW(nullptr, option, &current, &length))
            continue;
        // With a minimum of 10, a limit of 2 becomes 10 and a limit of 16 stays.
        if (current < minimum) {
            DWORD raised = minimum;
            InternetSetOptionW(nullptr, option, &raised, sizeof raised);
        }
    }
}

} // namespace NyxWeb::WebService
