// File handles: CreateFileW over open(2), synchronous reads and writes that move the whole count,
// the file pointer, size, end of file, flushing and file times.
#include "ErrnoMapping.h"
#include "FileInfo.h"
#include "FileSharing.h"
#include "KernelObject.h"
#include "Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace WinPort;

namespace {

// One open file: it owns the descriptor and the share registration. The table's handle and calls
// in progress hold it through shared pointers, and the file closes when the last of them lets go.
class FileObject : public KernelObject {
  public:
    // The access is given in FILE_SHARE_ bits, as CreateFileW gets it from SharedAccessOf, not in
    // GENERIC_ bits.
    FileObject(int descriptor, DWORD access, std::unique_ptr<ShareRegistration> sharing, std::string path,
               bool deleteOnClose)
        : descriptor(descriptor), canRead(access & FILE_SHARE_READ), canWrite(access & FILE_SHARE_WRITE),
          sharing(std::move(sharing)), path(std::move(path)), deleteOnClose(deleteOnClose)
    {
    }
    // The body runs before the members are destroyed, so the share registration ends only after
    // the descriptor is closed and any deletion is done.
    ~FileObject() override
    {
        ::close(descriptor);
        if (deleteOnClose)
            ::unlink(path.c_str());
    }

    const int descriptor;
    const bool canRead;
    const bool canWrite;

  private:
    const std::unique_ptr<ShareRegistration> sharing;
    const std::string path;
    const bool deleteOnClose;
};

// The shared pointer keeps the descriptor open for the length of a call, even if another thread
// closes the handle meanwhile.
std::shared_ptr<FileObject> FileOf(HANDLE handle)
{
    return LookupHandleAs<FileObject>(handle);
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null.
HANDLE FailOpen(DWORD code)
{
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

// open(2) has no mode for neither reading nor writing, so such a request opens read-only; canRead
// stays false, and ReadFile on the handle is still refused.
int AccessFlags(DWORD used)
{
    if ((used & FILE_SHARE_READ) && (used & FILE_SHARE_WRITE))
        return O_RDWR;
    return (used & FILE_SHARE_WRITE) ? O_WRONLY : O_RDONLY;
}

// Opens by disposition; `existed` tells whether the file was there before.
int OpenByDisposition(const std::string& path, int accessFlags, DWORD disposition, bool& existed)
{
    // O_CLOEXEC keeps the descriptor from leaking into programs started with exec.
    const int base = accessFlags | O_CLOEXEC;
    existed = true;
    switch (disposition) {
    case CREATE_NEW:
        existed = false;
        // O_EXCL makes the check for an existing file and its creation one step, so of two racing
        // callers only one succeeds.
        return ::open(path.c_str(), base | O_CREAT | O_EXCL, 0666);
    case OPEN_EXISTING:
    // The file is opened with its content intact; CreateFileW empties it later, after the share
    // check.
    case TRUNCATE_EXISTING:
        return ::open(path.c_str(), base);
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        // O_CREAT alone would not tell whether the file was there before. An exclusive create is
        // tried first, and only if it finds the name taken is the file opened as an existing one,
        // so `existed` is known for certain.
        for (;;) {
            int descriptor = ::open(path.c_str(), base | O_CREAT | O_EXCL, 0666);
            if (descriptor >= 0 || errno != EEXIST) {
                existed = false;
                return descriptor;
            }
            descriptor = ::open(path.c_str(), base);
            if (descriptor >= 0 || errno != ENOENT)
                return descriptor;
            // Removed between the two opens: try again.
        }
    default:
        // Through OpenError this becomes ERROR_INVALID_PARAMETER.
        errno = EINVAL;
        return -1;
    }
}

DWORD OpenError(int error, const std::string& path, DWORD disposition)
{
    // Windows reports a CREATE_NEW collision as ERROR_FILE_EXISTS, where the general table would
    // give ERROR_ALREADY_EXISTS.
    if (error == EEXIST && disposition == CREATE_NEW)
        return ERROR_FILE_EXISTS;
    return Win32ErrorForPath(error, path);
}

// Moves the whole count unless the data ends (reading) or an error stops it; false with errno set.
bool MoveFully(int descriptor, BYTE* bytes, DWORD count, bool writing, DWORD& done)
{
    done = 0;
    // One system call may move less than asked: if a request for 10 bytes moves 4, the next turn
    // asks for 6 at offset 4.
    while (done < count) {
        const ssize_t n = writing ? ::write(descriptor, bytes + done, count - done)
                                  : ::read(descriptor, bytes + done, count - done);
        // A signal interrupted the call before it moved anything, so it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            // The end of the data is not an error: a read at the end of the file succeeds with a
            // count of 0.
            if (!writing)
                break;
            errno = ENOSPC; // a write that moves nothing has run out of room
            return false;
        }
        done += static_cast<DWORD>(n);
    }
    return true;
}

// ReadFile and WriteFile: synchronous only, on a handle opened for the direction.
BOOL Transfer(HANDLE handle, BYTE* bytes, DWORD count, LPDWORD moved, LPOVERLAPPED overlapped, bool writing)
{
    // Cleared before the checks, so a refused call reports 0 bytes and not an old value.
    if (moved)
        *moved = 0;
    const auto file = FileOf(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    // A null buffer is accepted only for a count of 0.
    if (overlapped || (!bytes && count > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    if (!(writing ? file->canWrite : file->canRead))
        return Fail(ERROR_ACCESS_DENIED);
    DWORD done = 0;
    const bool ok = MoveFully(file->descriptor, bytes, count, writing, done);
    // Set on failure too, so the caller learns how much was moved before the error.
    if (moved)
        *moved = done;
    return ok ? TRUE : FailWithErrno(errno);
}

} // namespace

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                     LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                                     DWORD flagsAndAttributes, HANDLE)
{
    std::string path;
    if (!NativePath(fileName, path))
        return INVALID_HANDLE_VALUE;
    // The same bits choose the open mode, enter the share check and later limit what the handle
    // may do.
    const DWORD used = SharedAccessOf(desiredAccess);
    // Emptying a file needs write access, so this is refused before anything is opened.
    if (creationDisposition == TRUNCATE_EXISTING && !(used & FILE_SHARE_WRITE))
        return FailOpen(ERROR_INVALID_PARAMETER);
    bool existed = false;
    const int descriptor = OpenByDisposition(path, AccessFlags(used), creationDisposition, existed);
    if (descriptor < 0)
        return FailOpen(OpenError(errno, path, creationDisposition));
    // The descriptor is queried, not the path, so the answer is about the opened file even if the
    // name has changed since.
    struct stat status {};
    ::fstat(descriptor, &status);
    // A read-only open(2) succeeds on a directory, but Windows requires FILE_FLAG_BACKUP_SEMANTICS
    // for that. Opening one for writing fails earlier with EISDIR, which maps to the same error.
    if (S_ISDIR(status.st_mode) && !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
        ::close(descriptor);
        return FailOpen(ERROR_ACCESS_DENIED);
    }
    // Device and inode identify the file itself, so opens through different paths or hard links
    // are checked against each other.
    auto sharing = ShareRegistration::Register(status.st_dev, status.st_ino, used, shareMode);
    if (!sharing) {
        ::close(descriptor);
        return FailOpen(ERROR_SHARING_VIOLATION);
    }
    // Truncation waits for the share check, so a refused open leaves the file as it was.
    const bool truncate =
        creationDisposition == TRUNCATE_EXISTING || (creationDisposition == CREATE_ALWAYS && existed);
    if (truncate && ::ftruncate(descriptor, 0) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(descriptor);
        return FailOpen(Win32ErrorFromErrno(error));
    }
    const bool deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    // From here the object owns the descriptor and the registration, so nothing below closes them
    // by hand.
    HANDLE handle =
        AddHandle(std::make_shared<FileObject>(descriptor, used, std::move(sharing), path, deleteOnClose));
    const bool reportsExisting = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    // Set last, so that earlier calls cannot overwrite it. A successful CREATE_ALWAYS or
    // OPEN_ALWAYS reports ERROR_ALREADY_EXISTS if the file was there before; other successes clear
    // the error.
    SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

extern "C" BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                                LPOVERLAPPED overlapped)
{
    return Transfer(handle, static_cast<BYTE*>(buffer), bytesToRead, bytesRead, overlapped, false);
}

extern "C" BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                                 LPOVERLAPPED overlapped)
{
    // Transfer only reads from the buffer when writing.
    return Transfer(handle, static_cast<BYTE*>(const_cast<void*>(buffer)), bytesToWrite, bytesWritten,
                    overlapped, true);
}

extern "C" BOOL WINAPI GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size)
{
    const auto file = FileOf(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    if (!size)
        return Fail(ERROR_INVALID_PARAMETER);
    struct stat status {};
    if (::fstat(file->descriptor, &status) != 0)
        return FailWithErrno(errno);
    size->QuadPart = status.st_size;
    return TRUE;
}

extern "C" BOOL WINAPI SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                                        DWORD moveMethod)
{
    const auto file = FileOf(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    // Indexed by FILE_BEGIN, FILE_CURRENT and FILE_END, which are 0, 1 and 2; the check below
    // keeps the index in range.
    static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (moveMethod > FILE_END)
        return Fail(ERROR_INVALID_PARAMETER);
    const off_t current = ::lseek(file->descriptor, 0, SEEK_CUR);
    // The base is -1 for FILE_END, where the size is not known here, and for a descriptor that
    // cannot seek; both are left to the lseek below. Otherwise a target before the start is
    // refused without moving: at position 10, a distance of -11 gives -1.
    const off_t base = moveMethod == FILE_BEGIN ? 0 : moveMethod == FILE_CURRENT ? current : -1;
    if (base >= 0 && base + distance.QuadPart < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    const off_t position = ::lseek(file->descriptor, distance.QuadPart, whence[moveMethod]);
    // A negative target counted from the end shows up here as EINVAL; a pipe gives ESPIPE, which
    // becomes ERROR_SEEK.
    if (position < 0)
        return errno == EINVAL ? Fail(ERROR_NEGATIVE_SEEK) : FailWithErrno(errno);
    if (newPosition)
        newPosition->QuadPart = position;
    return TRUE;
}

extern "C" BOOL WINAPI SetEndOfFile(HANDLE handle)
{
    const auto file = FileOf(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    if (!file->canWrite)
        return Fail(ERROR_ACCESS_DENIED);
    // Seeking by 0 reads the file pointer without moving it. The file is cut there, or extended
    // with zeros if the pointer lies past the end.
    const off_t position = ::lseek(file->descriptor, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(file->descriptor, position) != 0)
        return FailWithErrno(errno);
    return TRUE;
}

extern "C" BOOL WINAPI FlushFileBuffers(HANDLE handle)
{
    const auto file = FileOf(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    if (!file->canWrite)
        return Fail(ERROR_ACCESS_DENIED);
    return ::fsync(file->descriptor) == 0 ? TRUE : FailWithErrno(errno);
}

extern "C" BOOL WINAPI GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information)
{
    const auto file = FileOf(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    if (!information)
        return Fail(ERROR_INVALID_PARAMETER);
    FileInfo info;
    struct stat status {};
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself. fstat adds the device,
    // inode and link count, which FileInfo does not carry.
    if (!QueryFileInfo(file->descriptor, "", AT_EMPTY_PATH, info) || ::fstat(file->descriptor, &status) != 0)
        return FailWithErrno(errno);
    const auto inode = static_cast<unsigned long long>(status.st_ino);
    *information = BY_HANDLE_FILE_INFORMATION{};
    information->dwFileAttributes = info.attributes;
    information->ftCreationTime = info.creationTime;
    information->ftLastAccessTime = info.lastAccessTime;
    information->ftLastWriteTime = info.lastWriteTime;
    // Together with the file index below, this lets callers compare two handles to see whether
    // they name one file; the device number is cut to 32 bits.
    information->dwVolumeSerialNumber = static_cast<DWORD>(status.st_dev);
    // The size is split into halves: 0x100000005 gives a high part of 1 and a low part of 5.
    information->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(info.size);
    information->nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
    information->nFileIndexHigh = static_cast<DWORD>(inode >> 32);
    information->nFileIndexLow = static_cast<DWORD>(inode);
    return TRUE;
}

extern "C" BOOL WINAPI GetFileTime(HANDLE handle, LPFILETIME creationTime, LPFILETIME lastAccessTime,
                                   LPFILETIME lastWriteTime)
{
    const auto file = FileOf(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    FileInfo info;
    if (!QueryFileInfo(file->descriptor, "", AT_EMPTY_PATH, info))
        return FailWithErrno(errno);
    // Each of the three outputs is optional, and a null pointer skips it.
    if (creationTime)
        *creationTime = info.creationTime;
    if (lastAccessTime)
        *lastAccessTime = info.lastAccessTime;
    if (lastWriteTime)
        *lastWriteTime = info.lastWriteTime;
    return TRUE;
}

// The creation time is accepted but not applied, as futimens sets only the access and write times.
extern "C" BOOL WINAPI SetFileTime(HANDLE handle, const FILETIME*, const FILETIME* lastAccessTime,
                                   const FILETIME* lastWriteTime)
{
    const auto file = FileOf(handle);
    if (!file)
        return Fail(ERROR_INVALID_HANDLE);
    if (!file->canWrite)
        return Fail(ERROR_ACCESS_DENIED);
    // UTIME_OMIT leaves a time as it is, so a null argument changes nothing.
    const timespec keep{0, UTIME_OMIT};
    const timespec times[2] = {lastAccessTime ? UnixFromFileTime(*lastAccessTime) : keep,
                               lastWriteTime ? UnixFromFileTime(*lastWriteTime) : keep};
    return ::futimens(file->descriptor, times) == 0 ? TRUE : FailWithErrno(errno);
}
