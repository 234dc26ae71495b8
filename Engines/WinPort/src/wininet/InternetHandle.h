#pragma once
// The objects behind HINTERNET values, shared by the HTTP and FTP services.
//
// Every handle is a reference-counted object. The process-wide handle table holds one reference
// from creation until InternetCloseHandle; every call that works on a handle holds another for as
// long as it runs (LookupHandle). InternetCloseHandle may come from another thread while a call
// blocks: it marks the object (and its descendants) closed and calls Close(), which must wake the
// blocked call so that it fails with ERROR_INTERNET_OPERATION_CANCELLED; the object itself is
// freed only when that call has let go of it.
#include <wininet.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace WinPort::Internet {

class InternetHandle;
using HandlePtr = std::shared_ptr<InternetHandle>;

// A time-out of this many milliseconds never expires.
inline constexpr DWORD kInfiniteTimeout = 0xFFFFFFFF;

class InternetHandle : public std::enable_shared_from_this<InternetHandle> {
  public:
    virtual ~InternetHandle() = default;
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    // One of the INTERNET_HANDLE_TYPE_* values.
    DWORD Type() const { return type; }
    // The public value of this object; null until PublishHandle has put it into the table.
    HINTERNET Handle() const { return handle.load(std::memory_order_acquire); }
    // The handle this one was made from (session for a connection, connection for a request...).
    const HandlePtr& Parent() const { return parent; }

    DWORD_PTR Context() const { return context.load(std::memory_order_relaxed); }
    void SetContext(DWORD_PTR value) { context.store(value, std::memory_order_relaxed); }

    // A new handle starts with its parent's callback, as the platform's handles inherit it.
    INTERNET_STATUS_CALLBACK StatusCallback() const { return callback.load(std::memory_order_acquire); }
    INTERNET_STATUS_CALLBACK SetStatusCallback(INTERNET_STATUS_CALLBACK cb)
    {
        return callback.exchange(cb, std::memory_order_acq_rel);
    }
    // Calls the status callback (if any) on the calling thread with this handle and its context.
    void ReportStatus(DWORD status, LPVOID info = nullptr, DWORD length = 0) const;
    // The information as wide text (host names, URLs), as 8-bit text (addresses) or as a DWORD
    // (byte counts), each with the length the platform gives for it.
    void ReportWideText(DWORD status, const std::wstring& text) const;
    void ReportNarrowText(DWORD status, const std::string& text) const;
    void ReportNumber(DWORD status, DWORD value) const;
    bool HasStatusCallback() const { return StatusCallback() != nullptr; }

    // True once InternetCloseHandle was called on this handle or on one of its ancestors.
    bool IsClosed() const { return closed.load(std::memory_order_acquire); }

    // The time-out option (INTERNET_OPTION_CONNECT_TIMEOUT, ..._SEND_TIMEOUT, ..._RECEIVE_TIMEOUT,
    // ..._DATA_SEND_TIMEOUT, ..._DATA_RECEIVE_TIMEOUT) in milliseconds that applies here: the value
    // set on this handle, else the nearest ancestor's, else the platform default.
    DWORD Timeout(DWORD option) const;

    // What InternetReadFile, InternetWriteFile and InternetFindNextFileW do on this kind of handle.
    // The defaults fail with ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
    virtual BOOL Read(void* buffer, DWORD toRead, DWORD* read);
    virtual BOOL Write(const void* buffer, DWORD toWrite, DWORD* written);
    virtual BOOL FindNext(void* findData);

    // InternetSetOptionW / InternetQueryOptionW. The base knows the options every handle has
    // (context, handle type, parent, callback, time-outs); a derived class handles its own and
    // calls the base for the rest. They set the last error themselves when they fail.
    virtual BOOL SetOption(DWORD option, const void* buffer, DWORD length);
    virtual BOOL QueryOption(DWORD option, void* buffer, DWORD* length);

    // Called once, on the closing thread, when this handle or an ancestor is closed: fail and wake
    // every blocked call (ERROR_INTERNET_OPERATION_CANCELLED) and let go of network resources. It
    // must not block for long and must not call the status callback.
    virtual void Close() {}
    // Called by InternetCloseHandle on its own thread after Close() and before it reports
    // INTERNET_STATUS_HANDLE_CLOSING: the place for notifications such as a connection closing.
    virtual void ReportClosing() const {}

    // Marks this handle and its descendants closed and calls their Close(), children first.
    void CloseTree();

  protected:
    InternetHandle(DWORD type, HandlePtr parent, DWORD_PTR context);

  private:
    friend HINTERNET PublishHandle(const HandlePtr& object);
    void AddChild(const HandlePtr& child);

    const DWORD type;
    const HandlePtr parent;
    std::atomic<HINTERNET> handle{nullptr};
    std::atomic<DWORD_PTR> context;
    std::atomic<INTERNET_STATUS_CALLBACK> callback{nullptr};
    std::atomic<bool> closed{false};
    // Guarded by `guard`: the time-outs set on this handle (0 = not set here) and the children.
    mutable std::mutex guard;
    DWORD ownTimeouts[5] = {};
    std::vector<std::weak_ptr<InternetHandle>> children;
};

// Puts `object` into the handle table and returns its new HINTERNET (never reused while the process
// lives), then reports INTERNET_STATUS_HANDLE_CREATED through the object's callback.
HINTERNET PublishHandle(const HandlePtr& object);
// The object of a live handle, or null with ERROR_INVALID_HANDLE as the last error. The returned
// reference keeps the object alive for the caller's call.
HandlePtr LookupHandle(HINTERNET handle);
// The object of a live handle of the expected kind: null with ERROR_INVALID_HANDLE for an unknown
// handle, ERROR_INTERNET_INCORRECT_HANDLE_TYPE for another kind.
template <class T> std::shared_ptr<T> LookupHandleAs(HINTERNET handle)
{
    HandlePtr object = LookupHandle(handle);
    if (!object)
        return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed)
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return typed;
}
// Removes a handle from the table, closes its tree and reports INTERNET_STATUS_HANDLE_CLOSING.
// False with ERROR_INVALID_HANDLE for an unknown handle.
bool RetireHandle(HINTERNET handle);

// The text InternetGetLastResponseInfoW gives: per thread, as the platform keeps it.
void SetLastResponseInfo(DWORD error, std::wstring text);
void ClearLastResponseInfo();

// Sets the last error and returns FALSE, for `return Fail(code);`.
inline BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Option buffers: a DWORD option read from / written to the caller's buffer with the platform's
// length rules (ERROR_INTERNET_BAD_OPTION_LENGTH, ERROR_INSUFFICIENT_BUFFER with the needed size).
bool ReadDwordOption(const void* buffer, DWORD length, DWORD& value);
BOOL WriteDwordOption(DWORD value, void* buffer, DWORD* length);
// A wide-text option: set with its length in characters (0 means up to the terminator), queried
// with the length in characters; a small buffer fails with the needed size including the terminator.
std::wstring ReadTextOption(const void* buffer, DWORD length);
BOOL WriteTextOption(const std::wstring& value, void* buffer, DWORD* length);

} // namespace WinPort::Internet
