// Framework::Resources: the English default texts of the library's keys, and the host's own texts.
#include "NyxResources.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <mutex>

namespace Framework {

namespace {

struct DefaultText {
    const wchar_t* key;
    const wchar_t* text;
};

// The status texts of a transfer; each placeholder is what the sender fills in.
constexpr DefaultText defaults[] = {
    {L"65fbc9a8-311a-4ac3-abf8-3e8f216d3353", L"Resolving the host name %s..."},
    {L"4e4e329a-8ac0-471f-8f5f-5389e05ce6ce", L"Host name resolved: %s"},
    {L"c96d5b48-9fc6-42b0-b575-742d7e426fd1", L"Connecting to the server..."},
    {L"dddc8a2f-01c5-40e2-a2a1-c71ee0c0d740", L"Connected to the server."},
    {L"755011dd-78c5-499d-86e8-9200aefe8c0a", L"Sending the request..."},
    {L"249c905e-cfab-4b98-aa78-9a6d01994ca2", L"Request sent (%u bytes)."},
    {L"ce3494b3-4473-4493-9364-35ca97283bc9", L"Receiving the response..."},
    {L"132f4ff1-2b1a-45b4-a2f0-0632df770a7d", L"Response received (%u bytes)."},
    {L"a5c6684d-5c2b-4feb-8f0c-219bb70bc379", L"Closing the connection..."},
    {L"33e18dfc-933e-4a4c-bd42-9f3ab30a735e", L"Connection closed."},
    {L"da9629a6-8b0b-4c61-9437-f75865fc16e5", L"Redirected to %s"},
    {L"4e24875e-f77a-4581-9240-81ef9df68f0c", L"The file %s could not be read or written."},
};

struct HostTexts {
    std::mutex mutex;
    std::map<NyxStringT<wchar_t>, NyxStringT<wchar_t>> texts; // guarded by mutex; keys lower-cased
};

// Never destroyed: a transfer worker whose session has ended still reports its closing with these
// texts, and may do so while the process runs its static destructors.
HostTexts& Host()
{
    static auto* host = new HostTexts;
    return *host;
}

NyxStringT<wchar_t> NormalKey(NyxStringViewT<wchar_t> key)
{
    NyxStringT<wchar_t> k(key);
    return k.Trim().MakeLower();
}

// A key of digits, lower-case ASCII letters and '-' (every key as the library writes it) is its own
// normal form: nothing to trim, nothing to lower.
bool IsNormal(std::wstring_view key)
{
    return std::all_of(key.begin(), key.end(),
                       [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || c == L'-'; });
}

} // namespace

// Asked for on every read of a transfer that reports its status: a key in normal form costs no
// copy, and the host's texts are searched only when there are any.
NyxStringT<wchar_t> Resources::GetString(NyxStringViewT<wchar_t> key)
{
    const bool normal = IsNormal(key.View());
    const NyxStringT<wchar_t> normalised = normal ? NyxStringT<wchar_t>() : NormalKey(key);
    const std::wstring_view k = normal ? key.View() : normalised.View();
    {
        HostTexts& host = Host();
        std::lock_guard lock(host.mutex);
        if (!host.texts.empty()) {
            auto hit = host.texts.find(NyxStringT<wchar_t>(NyxStringViewT<wchar_t>(k)));
            if (hit != host.texts.end())
                return hit->second;
        }
    }
    for (const DefaultText& d : defaults)
        if (k == d.key)
            return d.text;
    return {};
}

void Resources::SetString(NyxStringViewT<wchar_t> key, NyxStringViewT<wchar_t> text)
{
    HostTexts& host = Host();
    std::lock_guard lock(host.mutex);
    host.texts[NormalKey(key)] = NyxStringT<wchar_t>(text);
}

void Resources::ResetStrings()
{
    HostTexts& host = Host();
    std::lock_guard lock(host.mutex);
    host.texts.clear();
}

} // namespace Framework
