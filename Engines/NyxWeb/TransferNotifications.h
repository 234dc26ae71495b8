#pragma once
// What NU downloads and FTP transfers tell the host while they run: messages posted to a host window
// (wParam codes in NUNotify.h) and status texts from the host's resources for WinINet's status
// notifications. Both the NU and the FTP status callbacks build on this.
#include "NUNotify.h"

#include <windows.h>

#include <NyxString.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

class CWnd;

namespace NyxWeb::TransferNotifications {

// Each Post* sends one PostMessageW(window->m_hWnd, message, code, lParam) and tells whether it was
// posted. A null window, or one without a handle, gets nothing.
// A copy of the text made with new; the receiver deletes it. Deleted here when the post fails.
bool PostText(CWnd* window, UINT message, const NyxStringT<wchar_t>& text);
bool PostProgress(CWnd* window, UINT message, long long percent);
bool PostDone(CWnd* window, UINT message);
// done * 100 / total, truncated; total must not be 0.
long long Percentage(unsigned long long done, unsigned long long total);

// How INTERNET_STATUS_NAME_RESOLVED's information is read: the HTTP side of WinINet gives 8-bit
// address text, the FTP side is read as wide text.
enum class AddressText { Narrow, Wide };

// A status callback's information read as wide text, bounded by infoLength bytes; empty for null.
NyxStringT<wchar_t> WideInfoText(const void* info, DWORD infoLength);

// The resource key of the text for a WinINet status; null for a status without one.
const wchar_t* StatusTextKey(DWORD status);
// The text for a WinINet status: its resource text, with the status information (bounded by
// infoLength bytes) filled in. Nothing for a status without a text.
std::optional<NyxStringT<wchar_t>> StatusText(DWORD status, const void* info, DWORD infoLength,
                                              AddressText addressText);

// Key of the error text (one text placeholder: the path) shown when a transfer's local file cannot
// be written or read.
inline constexpr const wchar_t FileErrorKey[] = L"4e24875e-f77a-4581-9240-81ef9df68f0c";
// Shows that error for the path with the host's error message box.
void ShowFileError(const NyxStringT<wchar_t>& path);

// The process-wide set of live transfer records a status callback consults: WinINet hands the
// callback a record's address as its context, and the callback acts on it only while it names a
// registered record, so that notifications arriving for a record being torn down do nothing. Key is
// the integer the addresses are compared as (NU records: signed, FTP records: unsigned). Every
// operation holds the registry's own mutex, and no other lock is taken while it is held.
template <typename Key> class RecordRegistry {
  public:
    void Insert(const void* record)
    {
        std::lock_guard lock(mutex);
        records[KeyOf(record)] = 1;
    }
    void Erase(const void* record)
    {
        std::lock_guard lock(mutex);
        records.erase(KeyOf(record));
    }
    bool Contains(const void* context) const
    {
        if (context == nullptr)
            return false;
        std::lock_guard lock(mutex);
        return records.count(KeyOf(context)) != 0;
    }
    std::size_t Size() const
    {
        std::lock_guard lock(mutex);
        return records.size();
    }
    // Calls use(record) under the registry's lock for the record of the given size that holds the
    // address (the greatest record address not above it), if there is one.
    template <typename Use> void WithRecordHolding(const void* address, std::size_t size, Use use) const
    {
        const Key key = KeyOf(address);
        std::lock_guard lock(mutex);
        auto after = records.upper_bound(key);
        if (after == records.begin())
            return;
        const Key start = std::prev(after)->first;
        if (key - start < static_cast<Key>(size))
            use(reinterpret_cast<const void*>(static_cast<uintptr_t>(start)));
    }

  private:
    static Key KeyOf(const void* record) { return static_cast<Key>(reinterpret_cast<uintptr_t>(record)); }

    mutable std::mutex mutex;
    std::map<Key, int> records; // the value is always 1
};

} // namespace NyxWeb::TransferNotifications
