/*
 * Turns what happens during downloads and FTP transfers into window messages and readable status
 * texts. The Post functions resolve the window's handle and post without waiting for the receiver,
 * so a text travels as a heap copy that changes owner when the post succeeds. StatusText finds a
 * status in StatusTable, loads the format under the entry's key and fills it from the callback's
 * raw information, read as wide text, 8-bit text or a number. The only state that changes between
 * calls is the last number text, kept separately for each thread.
 */
#include "TransferNotifications.h"

#include <afxwin.h>
#include <wininet.h>

#include <NyxComponent.h>
#include <NyxResources.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

namespace NyxWeb::TransferNotifications {

namespace {

// What fills a status text's placeholder.
enum class Placeholder { None, WideText, AddressText, Number };

// One row of the table. The placeholder kind decides which argument type StatusText hands to
// Format, so it has to agree with the format in the resource text under the key.
struct StatusEntry {
    DWORD status;
    const wchar_t* key;
    Placeholder placeholder;
};

// A status missing here has no key and no text: StatusTextKey gives null for it and StatusText
// gives nullopt.
constexpr StatusEntry StatusTable[] = {
    {INTERNET_STATUS_RESOLVING_NAME, L"65fbc9a8-311a-4ac3-abf8-3e8f216d3353", Placeholder::WideText},
    {INTERNET_STATUS_NAME_RESOLVED, L"4e4e329a-8ac0-471f-8f5f-5389e05ce6ce", Placeholder::AddressText},
    {INTERNET_STATUS_CONNECTING_TO_SERVER, L"c96d5b48-9fc6-42b0-b575-742d7e426fd1", Placeholder::None},
    {INTERNET_STATUS_CONNECTED_TO_SERVER, L"dddc8a2f-01c5-40e2-a2a1-c71ee0c0d740", Placeholder::None},
    {INTERNET_STATUS_SENDING_REQUEST, L"755011dd-78c5-499d-86e8-9200aefe8c0a", Placeholder::None},
    {INTERNET_STATUS_REQUEST_SENT, L"249c905e-cfab-4b98-aa78-9a6d01994ca2", Placeholder::Number},
    {INTERNET_STATUS_RECEIVING_RESPONSE, L"ce3494b3-4473-4493-9364-35ca97283bc9", Placeholder::None},
    {INTERNET_STATUS_RESPONSE_RECEIVED, L"132f4ff1-2b1a-45b4-a2f0-0632df770a7d", Placeholder::Number},
    {INTERNET_STATUS_CLOSING_CONNECTION, L"a5c6684d-5c2b-4feb-8f0c-219bb70bc379", Placeholder::None},
    {INTERNET_STATUS_CONNECTION_CLOSED, L"33e18dfc-933e-4a4c-bd42-9f3ab30a735e", Placeholder::None},
    {INTERNET_STATUS_REDIRECT, L"da9629a6-8b0b-4c61-9437-f75865fc16e5", Placeholder::WideText},
};

const StatusEntry* FindEntry(DWORD status)
{
    for (const StatusEntry& entry : StatusTable)
        if (entry.status == status)
            return &entry;
    return nullptr;
}

HWND HandleOf(CWnd* window)
{
    return window != nullptr ? window->m_hWnd : nullptr;
}

// The information is never trusted to be terminated within its length.
NyxStringT<wchar_t> NarrowInfo(const void* info, DWORD infoLength)
{
    if (info == nullptr)
        return {};
    const auto* text = static_cast<const char*>(info);
    return NyxStringT<wchar_t>(NyxStringT<char>(text, static_cast<int>(strnlen(text, infoLength))));
}

// Null information, or fewer than 4 bytes of it, counts as 0. The bytes are copied instead of read
// through a cast pointer, so the information needs no particular alignment.
unsigned int NumberInfo(const void* info, DWORD infoLength)
{
    uint32_t number = 0;
    if (info != nullptr && infoLength >= sizeof(number))
        std::memcpy(&number, info, sizeof(number));
    return number;
}

// The format filled with a byte count. A transfer reports one on every read, mostly the same count
// with the same format: the last text made on this thread is given again for those.
NyxStringT<wchar_t> NumberText(const NyxStringT<wchar_t>& format, unsigned int number)
{
    struct Made {
        NyxStringT<wchar_t> format;
        unsigned int number = 0;
        NyxStringT<wchar_t> text;
    };
    thread_local Made last;
    // The empty-text test forces the first formatting on a thread; without it, a first call with 0
    // would match the initial number. Two calls in a row with 4096 and one format run Format once.
    if (last.text.IsEmpty() || last.number != number || last.format != format) {
        last.text.Format(format, number);
        last.format = format;
        last.number = number;
    }
    return last.text;
}

} // namespace

NyxStringT<wchar_t> WideInfoText(const void* info, DWORD infoLength)
{
    if (info == nullptr)
        return {};
    const auto* text = static_cast<const wchar_t*>(info);
    // infoLength counts bytes while wcsnlen counts characters: 20 bytes allow at most 10 two-byte
    // characters, and an odd last byte is left out.
    return NyxStringT<wchar_t>(text, static_cast<int>(wcsnlen(text, infoLength / sizeof(wchar_t))));
}

bool PostText(CWnd* window, UINT message, const NyxStringT<wchar_t>& text)
{
    HWND handle = HandleOf(window);
    // PostMessageW accepts a null handle and then posts to the calling thread's own queue, so the
    // copy would never reach the window that is to delete it.
    if (handle == nullptr)
        return false;
    // The post returns before the message is handled, when the caller's text may already be gone.
    // After a successful post the copy belongs to the receiver and must not be touched here.
    auto* copy = new NyxStringT<wchar_t>(text);
    if (PostMessageW(handle, message, NU_NOTIFY_TEXT, reinterpret_cast<LPARAM>(copy)))
        return true;
    delete copy;
    return false;
}

bool PostProgress(CWnd* window, UINT message, long long percent)
{
    HWND handle = HandleOf(window);
    return handle != nullptr &&
           PostMessageW(handle, message, NU_NOTIFY_PROGRESS, static_cast<LPARAM>(percent));
}

bool PostDone(CWnd* window, UINT message)
{
    HWND handle = HandleOf(window);
    return handle != nullptr && PostMessageW(handle, message, NU_NOTIFY_DONE, 0);
}

long long Percentage(unsigned long long done, unsigned long long total)
{
    // Multiplying first keeps the fraction until the division: 150 of 400 gives 15000 / 400 = 37,
    // where dividing first would give 0.
    return static_cast<long long>(done * 100 / total);
}

const wchar_t* StatusTextKey(DWORD status)
{
    const StatusEntry* entry = FindEntry(status);
    return entry != nullptr ? entry->key : nullptr;
}

std::optional<NyxStringT<wchar_t>> StatusText(DWORD status, const void* info, DWORD infoLength,
                                              AddressText addressText)
{
    const StatusEntry* entry = FindEntry(status);
    if (entry == nullptr)
        return std::nullopt;
    const NyxStringT<wchar_t> format = Framework::Resources::GetString(entry->key);
    Placeholder placeholder = entry->placeholder;
    // The table lists the address as 8-bit text; a caller that asks for Wide changes only this
    // local choice, not the shared entry.
    if (placeholder == Placeholder::AddressText && addressText == AddressText::Wide)
        placeholder = Placeholder::WideText;
    NyxStringT<wchar_t> text;
    switch (placeholder) {
    case Placeholder::None:
        // Returned without a pass through Format, so a percent sign in such a text stays as it is.
        return format;
    case Placeholder::WideText:
        text.Format(format, WideInfoText(info, infoLength).GetString());
        return text;
    case Placeholder::AddressText:
        text.Format(format, NarrowInfo(info, infoLength).GetString());
        return text;
    case Placeholder::Number:
        return NumberText(format, NumberInfo(info, infoLength));
    }
    return text;
}

void ShowFileError(const NyxStringT<wchar_t>& path)
{
    NyxStringT<wchar_t> text;
    // The path is an argument and not part of the format, so percent signs in a file name are
    // shown literally.
    text.Format(Framework::Resources::GetString(FileErrorKey), path.GetString());
    NyxComponent::MessageMgr::ShowError(text);
}

} // namespace NyxWeb::TransferNotifications
