/*
 * Serves a search from a list held in memory: FindNext copies one entry per call into the caller's
 * WIN32_FIND_DATAW and moves an index on, without sending a command. Close gives back the
 * connection's search claim, which FtpFindFirstFileW took with TryBeginFind.
 */
#include "FtpFindHandle.h"
#include "FtpNames.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace WinPort::Internet {

namespace {

// FILETIME counts 100-nanosecond ticks from 1601-01-01.
FILETIME ToFileTime(int64_t unixSeconds)
{
    // 11644473600 seconds lie between 1601 and 1970, so Unix time 0 becomes 116444736000000000
    // ticks.
    const uint64_t ticks = static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

} // namespace

FtpFindHandle::FtpFindHandle(std::shared_ptr<FtpConnectionHandle> parent, std::vector<Ftp::Entry> entries,
                             DWORD_PTR context)
    : InternetHandle(INTERNET_HANDLE_TYPE_FTP_FIND, parent, context), connection(*parent),
      entries(std::move(entries))
{
}

void FtpFindHandle::Fill(const Ftp::Entry& entry, WIN32_FIND_DATAW& data)
{
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = entry.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    data.nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFF);
    // An earlier time would go negative and wrap to a huge tick count, so the time fields then
    // stay zero.
    if (entry.modified && *entry.modified > -11644473600LL)
        data.ftLastWriteTime = data.ftCreationTime = data.ftLastAccessTime = ToFileTime(*entry.modified);
    const std::wstring name = Ftp::FromWireText(entry.name);
    // One place is kept for the terminating NUL, which the memset has already put there.
    const size_t length = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
    std::wmemcpy(data.cFileName, name.data(), length);
}

BOOL FtpFindHandle::FindNext(void* findData)
{
    if (!findData)
        return Fail(ERROR_INVALID_PARAMETER);
    if (IsClosed())
        return Fail(ERROR_INVALID_HANDLE);
    // Two threads sharing the handle must not take the same entry.
    std::lock_guard lock(guard);
    if (next >= entries.size())
        return Fail(ERROR_NO_MORE_FILES);
    Fill(entries[next++], *static_cast<WIN32_FIND_DATAW*>(findData));
    return TRUE;
}

void FtpFindHandle::Close()
{
    connection.EndFind();
}

} // namespace WinPort::Internet
