/*
 * Keeps the objects behind HINTERNET values and the behaviour that handle kinds share: status
 * reports, time-outs, options and closing. PublishHandle enters an object in a sharded table,
 * links it to its parent and announces it; LookupHandle hands out shared references; RetireHandle
 * removes the entry, closes the object with its descendants and reports that. Children hold their
 * parent strongly while parents hold children weakly, so time-outs can be looked up along the
 * parents without a reference cycle. The text of the last server response is kept separately for
 * each thread.
 */
#include "InternetHandle.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <unordered_map>

namespace WinPort::Internet {

namespace {

// Index of a time-out option in InternetHandle::ownTimeouts, or -1.
int TimeoutSlot(DWORD option)
{
    // Timeout() and SetOption() index ownTimeouts with the result, checking only for a negative
    // one, so a new option needs room in that array as well as a case here.
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
        return 0;
    case INTERNET_OPTION_SEND_TIMEOUT:
        return 1;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
        return 2;
    case INTERNET_OPTION_DATA_SEND_TIMEOUT:
        return 3;
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
        return 4;
    default:
        return -1;
    }
}

// Milliseconds: 60 seconds to connect, 30 for the other time-outs. Used when neither the handle
// nor an ancestor has a value.
DWORD DefaultTimeout(DWORD option)
{
    return option == INTERNET_OPTION_CONNECT_TIMEOUT ? 60000 : 30000;
}

// The handle table. Values are odd and never reused, so a stale handle is refused instead of
// reaching a newer object. It is split into shards, each with its own lock and its own count of the
// values it gave out; the shard is part of the value. A thread makes its handles in a shard of its
// own, so that threads working on their own handles neither wait for each other nor pass the
// shards' memory from one processor's cache to another's.
class HandleTable {
  public:
    HINTERNET Insert(const HandlePtr& object)
    {
        const size_t index = HomeShard();
        Shard& shard = shards[index];
        std::lock_guard lock(shard.guard);
        // Shard 3 with two handles made gives (2 * 64 + 3) * 4 = 524, so the value is 0xCC0005 +
        // 0x20C = 0xCC0211. ShardOf() reverses this: 524 / 4 = 131, and 131 % 64 = 3. An odd base
        // plus an even step keeps the values odd.
        const uintptr_t value = kBase + (shard.made++ * kShards + index) * kStep;
        shard.objects.emplace(value, object);
        return reinterpret_cast<HINTERNET>(value);
    }
    HandlePtr Find(HINTERNET handle)
    {
        const auto value = reinterpret_cast<uintptr_t>(handle);
        Shard& shard = ShardOf(value);
        std::lock_guard lock(shard.guard);
        auto it = shard.objects.find(value);
        // The reference is copied under the lock, so the object outlives a Remove() on another
        // thread for as long as the caller holds it.
        return it == shard.objects.end() ? nullptr : it->second;
    }
    HandlePtr Remove(HINTERNET handle)
    {
        const auto value = reinterpret_cast<uintptr_t>(handle);
        Shard& shard = ShardOf(value);
        std::lock_guard lock(shard.guard);
        auto it = shard.objects.find(value);
        if (it == shard.objects.end())
            return nullptr;
        // Moving the reference out lets the object be closed, and perhaps destroyed, after the
        // shard's lock is released. When two threads remove the same value, one gets the object
        // and the other null.
        HandlePtr object = std::move(it->second);
        shard.objects.erase(it);
        return object;
    }

  private:
    static constexpr uintptr_t kBase = 0xCC0005;
    static constexpr uintptr_t kStep = 4;
    static constexpr size_t kShards = 64;
    // The alignment also rounds the size up to a multiple of 64, so neighbouring shards in the
    // array don't share a 64-byte cache line.
    struct alignas(64) Shard {
        std::mutex guard;
        // Remove() doesn't lower this count; that is what keeps a value from being given out
        // twice.
        uintptr_t made = 0;                               // guarded by guard
        std::unordered_map<uintptr_t, HandlePtr> objects; // guarded by guard
    };
    // A value this table never made still yields an index below kShards, since the subtraction is
    // unsigned and wraps; the search in that shard's map then finds nothing.
    Shard& ShardOf(uintptr_t value) { return shards[((value - kBase) / kStep) % kShards]; }
    // The shard the calling thread makes its handles in: the threads take the shards in turn.
    size_t HomeShard()
    {
        // Fixed at a thread's first insert. The 65th thread shares shard 0 with the first. Relaxed
        // order is enough because only the counter itself matters.
        thread_local const size_t home = nextHome.fetch_add(1, std::memory_order_relaxed) % kShards;
        return home;
    }

    std::atomic<size_t> nextHome{0};
    Shard shards[kShards];
};

HandleTable& Table()
{
    // Never destroyed: handles may still be closed by other modules' static destructors.
    static HandleTable* table = new HandleTable;
    return *table;
}

struct ResponseInfo {
    DWORD error = 0;
    std::wstring text;
};
// A response recorded on one thread is not visible to InternetGetLastResponseInfoW on another.
thread_local ResponseInfo lastResponse;

} // namespace

InternetHandle::InternetHandle(DWORD type, HandlePtr parentHandle, DWORD_PTR contextValue)
    : type(type), parent(std::move(parentHandle)), context(contextValue)
{
    // The callback is inherited here, before the handle is published, so that even the created
    // event reaches it. The context is not inherited; it comes from the argument.
    if (parent)
        callback.store(parent->StatusCallback(), std::memory_order_relaxed);
}

void InternetHandle::ReportStatus(DWORD status, LPVOID info, DWORD length) const
{
    // Read once, so the pointer tested is the one called even if another thread replaces the
    // callback in between.
    INTERNET_STATUS_CALLBACK cb = StatusCallback();
    if (cb && cb != INTERNET_INVALID_STATUS_CALLBACK)
        cb(Handle(), Context(), status, info, length);
}

void InternetHandle::ReportWideText(DWORD status, const std::wstring& text) const
{
    if (!HasStatusCallback())
        return;
    std::wstring copy = text; // the callback gets a writable buffer, as the platform's does
    // The length is in bytes and includes the terminator: "abc" reports 4 * sizeof(wchar_t).
    ReportStatus(status, copy.data(), static_cast<DWORD>((copy.size() + 1) * sizeof(wchar_t)));
}

void InternetHandle::ReportNarrowText(DWORD status, const std::string& text) const
{
    if (!HasStatusCallback())
        return;
    std::string copy = text;
    ReportStatus(status, copy.data(), static_cast<DWORD>(copy.size() + 1));
}

// The callback gets the address of this call's parameter, so the number must be read before the
// callback returns.
void InternetHandle::ReportNumber(DWORD status, DWORD value) const
{
    if (HasStatusCallback())
        ReportStatus(status, &value, sizeof value);
}

DWORD InternetHandle::Timeout(DWORD option) const
{
    int slot = TimeoutSlot(option);
    if (slot < 0)
        return kInfiniteTimeout;
    // The nearest handle with a value wins: with none on the request, 5000 on the connection and
    // 10000 on the session, the result is 5000. Zero marks an unset slot. Each guard is released
    // before the parent's is taken, so no two are held together.
    for (const InternetHandle* h = this; h; h = h->parent.get()) {
        std::lock_guard lock(h->guard);
        if (h->ownTimeouts[slot] != 0)
            return h->ownTimeouts[slot];
    }
    return DefaultTimeout(option);
}

// The base versions of Read, Write and FindNext serve handle kinds that don't support the
// operation.
BOOL InternetHandle::Read(void*, DWORD, DWORD* read)
{
    if (read)
        *read = 0;
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
}

BOOL InternetHandle::Write(const void*, DWORD, DWORD* written)
{
    if (written)
        *written = 0;
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
}

BOOL InternetHandle::FindNext(void*)
{
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
}

BOOL InternetHandle::SetOption(DWORD option, const void* buffer, DWORD length)
{
    DWORD value = 0;
    if (int slot = TimeoutSlot(option); slot >= 0) {
        if (!ReadDwordOption(buffer, length, value))
            return FALSE;
        std::lock_guard lock(guard);
        // 0 would expire at once; like an explicit "infinite" it means no time-out.
        ownTimeouts[slot] = value == 0 ? kInfiniteTimeout : value;
        return TRUE;
    }
    switch (option) {
    case INTERNET_OPTION_CONTEXT_VALUE:
        if (!buffer || length < sizeof(DWORD_PTR))
            return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
        DWORD_PTR ctx;
        // Copied bytewise because the caller's buffer need not be aligned for a DWORD_PTR.
        std::memcpy(&ctx, buffer, sizeof ctx);
        SetContext(ctx);
        return TRUE;
    // These options can be queried but not set, so they get a different error from unknown ones.
    case INTERNET_OPTION_HANDLE_TYPE:
    case INTERNET_OPTION_PARENT_HANDLE:
    case INTERNET_OPTION_CALLBACK:
        return Fail(ERROR_INTERNET_OPTION_NOT_SETTABLE);
    default:
        return Fail(ERROR_INTERNET_INVALID_OPTION);
    }
}

namespace {
template <class T> BOOL WriteValueOption(const T& value, void* buffer, DWORD* length)
{
    if (!length)
        return Fail(ERROR_INVALID_PARAMETER);
    // A null buffer is how a caller asks for the size: the call fails, but the length then holds
    // the bytes needed.
    if (!buffer || *length < sizeof(T)) {
        *length = sizeof(T);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, &value, sizeof(T));
    *length = sizeof(T);
    return TRUE;
}
} // namespace

BOOL InternetHandle::QueryOption(DWORD option, void* buffer, DWORD* length)
{
    // Gives the time-out in effect, inherited or default, not just the handle's own. A connect
    // time-out set nowhere reads as 60000.
    if (TimeoutSlot(option) >= 0)
        return WriteDwordOption(Timeout(option), buffer, length);
    switch (option) {
    case INTERNET_OPTION_CONTEXT_VALUE:
        return WriteValueOption(Context(), buffer, length);
    case INTERNET_OPTION_HANDLE_TYPE:
        return WriteDwordOption(type, buffer, length);
    case INTERNET_OPTION_PARENT_HANDLE:
        return WriteValueOption(parent ? parent->Handle() : HINTERNET{}, buffer, length);
    case INTERNET_OPTION_CALLBACK:
        return WriteValueOption(StatusCallback(), buffer, length);
    default:
        return Fail(ERROR_INTERNET_INVALID_OPTION);
    }
}

void InternetHandle::AddChild(const HandlePtr& child)
{
    std::lock_guard lock(guard);
    // Entries of destroyed children are dropped at each addition, so a long-lived parent's list
    // doesn't grow with every child it ever had.
    std::erase_if(children, [](const std::weak_ptr<InternetHandle>& c) { return c.expired(); });
    children.push_back(child);
}

void InternetHandle::CloseTree()
{
    // The first caller does the work and later ones return. The flag must be set before the list
    // is taken: a child added after the swap then sees it in PublishHandle() and closes itself.
    if (closed.exchange(true, std::memory_order_acq_rel))
        return;
    std::vector<std::weak_ptr<InternetHandle>> kids;
    {
        std::lock_guard lock(guard);
        // Taken out under the lock and walked without it, so guard is not held while children and
        // Close() run. Children close before their parent. Their table entries stay until each
        // handle is retired.
        kids.swap(children);
    }
    for (auto& weak : kids)
        if (HandlePtr child = weak.lock())
            child->CloseTree();
    Close();
}

HINTERNET PublishHandle(const HandlePtr& object)
{
    HINTERNET value = Table().Insert(object);
    // Stored before any report, because ReportStatus() passes Handle() to the callback.
    object->handle.store(value, std::memory_order_release);
    if (object->parent) {
        object->parent->AddChild(object);
        // A parent closed while this child was being made takes the child with it.
        if (object->parent->IsClosed())
            object->CloseTree();
    }
    if (object->HasStatusCallback()) {
        INTERNET_ASYNC_RESULT result{reinterpret_cast<DWORD_PTR>(value), 0};
        object->ReportStatus(INTERNET_STATUS_HANDLE_CREATED, &result, sizeof result);
    }
    return value;
}

HandlePtr LookupHandle(HINTERNET handle)
{
    HandlePtr object = handle ? Table().Find(handle) : nullptr;
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

bool RetireHandle(HINTERNET handle)
{
    // Removed first, so a second close of the same value fails here. The local reference keeps the
    // object alive through the reports below.
    HandlePtr object = handle ? Table().Remove(handle) : nullptr;
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    object->CloseTree();
    object->ReportClosing();
    // Sent last, after the tree is closed, and only for the handle named in the call, not for its
    // children.
    if (object->HasStatusCallback()) {
        HINTERNET value = handle;
        object->ReportStatus(INTERNET_STATUS_HANDLE_CLOSING, &value, sizeof value);
    }
    return true;
}

void SetLastResponseInfo(DWORD error, std::wstring text)
{
    lastResponse.error = error;
    lastResponse.text = std::move(text);
}

void ClearLastResponseInfo()
{
    SetLastResponseInfo(0, {});
}

bool ReadDwordOption(const void* buffer, DWORD length, DWORD& value)
{
    // A longer buffer is accepted and its first bytes used. On failure `value` is left alone.
    if (!buffer || length < sizeof(DWORD)) {
        SetLastError(ERROR_INTERNET_BAD_OPTION_LENGTH);
        return false;
    }
    std::memcpy(&value, buffer, sizeof value);
    return true;
}

BOOL WriteDwordOption(DWORD value, void* buffer, DWORD* length)
{
    return WriteValueOption(value, buffer, length);
}

std::wstring ReadTextOption(const void* buffer, DWORD length)
{
    if (!buffer)
        return {};
    const wchar_t* text = static_cast<const wchar_t*>(buffer);
    size_t count = 0;
    // The length counts characters: 3 over "abcdef" gives "abc". An earlier terminator ends the
    // text, and a length of 0 means to read up to the terminator.
    while ((length == 0 || count < length) && text[count] != L'\0')
        ++count;
    return std::wstring(text, count);
}

BOOL WriteTextOption(const std::wstring& value, void* buffer, DWORD* length)
{
    if (!length)
        return Fail(ERROR_INVALID_PARAMETER);
    // Sizes here are in characters, unlike the bytes of WriteValueOption(). The terminator counts
    // in the size asked for but not in the size returned: "abc" with room for 3 fails and reports
    // 4; with room for 4 it succeeds and reports 3.
    DWORD needed = static_cast<DWORD>(value.size() + 1);
    if (!buffer || *length < needed) {
        *length = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::wmemcpy(static_cast<wchar_t*>(buffer), value.c_str(), needed);
    *length = needed - 1;
    return TRUE;
}

} // namespace WinPort::Internet

extern "C" BOOL WINAPI InternetGetLastResponseInfoW(LPDWORD lpdwError, LPWSTR lpszBuffer,
                                                    LPDWORD lpdwBufferLength)
{
    using namespace WinPort::Internet;
    if (!lpdwError || !lpdwBufferLength)
        return Fail(ERROR_INVALID_PARAMETER);
    *lpdwError = lastResponse.error;
    if (lastResponse.text.empty()) {
        // Nothing to tell is no failure, whatever room the caller has.
        if (lpszBuffer && *lpdwBufferLength > 0)
            *lpszBuffer = L'\0';
        *lpdwBufferLength = 0;
        return TRUE;
    }
    // The stored text isn't cleared, so a caller told that its buffer is too small can call again
    // with the reported size.
    return WriteTextOption(lastResponse.text, lpszBuffer, lpdwBufferLength);
}
