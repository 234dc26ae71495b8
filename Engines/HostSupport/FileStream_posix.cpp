// File streams over POSIX file descriptors. Paths arrive wide and go to the file system as UTF-8.
#include "NyxStream.h"
#include "StreamChecks.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace NyxUtils {

namespace {

// Callers look for failures through GetLastError, so errno values are turned into the nearest
// Win32 codes; one without a case becomes ERROR_INVALID_FUNCTION.
DWORD Win32ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_INVALID_NAME;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

FILETIME FileTimeFromTimespec(const timespec& t)
{
    // 100-nanosecond ticks since 1601-01-01, the Windows epoch.
    constexpr int64_t EpochDifference = 11644473600LL;
    // The offset is added while still in signed seconds, so times before 1970 work too. One second
    // and 250 ns after the Unix epoch gives 116444736010000002 ticks.
    uint64_t ticks = static_cast<uint64_t>((t.tv_sec + EpochDifference) * 10000000LL + t.tv_nsec / 100);
    // FILETIME holds the low half first; the first cast drops the upper 32 bits.
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Owns the descriptor from construction and closes it in the destructor. The position is kept by
// the kernel with the descriptor, so Read, Write and Seek all move the same one.
class PosixFileStream final : public StreamBase {
  public:
    PosixFileStream(int descriptor, NyxStringT<wchar_t> filePath, bool canWrite)
        : fd(descriptor), path(std::move(filePath)), writable(canWrite)
    {
    }

    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        // Cleared first, so the early returns below leave a count of 0.
        if (read)
            *read = 0;
        if (!buffer && size)
            return STG_E_INVALIDPOINTER;
        ULONG done = 0;
        // One read call may deliver less than asked: for 100 bytes it may give 60, and the next
        // round asks for the other 40. A size of 0 makes no call at all.
        while (done < size) {
            ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, size - done);
            // A signal came before any byte was moved; this is no failure, so the same piece is
            // asked for again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return Failure(L"Cannot read the file", STG_E_READFAULT);
            // The end of the file is not an error: the result is S_OK with a count below size, and
            // a count of 0 once nothing is left.
            if (got == 0)
                break;
            done += static_cast<ULONG>(got);
        }
        if (read)
            *read = done;
        return S_OK;
    }

    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override
    {
        if (HRESULT refused = CheckWrite(buffer, size, written, writable); FAILED(refused))
            return refused;
        ULONG done = 0;
        while (done < size) {
            ssize_t put = ::write(fd, static_cast<const char*>(buffer) + done, size - done);
            if (put < 0 && errno == EINTR)
                continue;
            // A result of 0 counts as failure too, or the loop could go round forever without
            // progress.
            if (put <= 0) {
                // Tells the caller how many bytes went out before the failure; the file position
                // has moved past them.
                if (written)
                    *written = done;
                return Failure(L"Cannot write the file",
                               errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT);
            }
            done += static_cast<ULONG>(put);
        }
        if (written)
            *written = done;
        return S_OK;
    }

    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        // The origin is unsigned and the three valid values are 0, 1 and 2, so one upper bound is
        // enough.
        if (origin > STREAM_SEEK_END)
            return STG_E_INVALIDFUNCTION;
        int whence = origin == STREAM_SEEK_SET ? SEEK_SET : origin == STREAM_SEEK_CUR ? SEEK_CUR : SEEK_END;
        off_t position = ::lseek(fd, static_cast<off_t>(move.QuadPart), whence);
        // EINVAL covers a target before the start of the file. That is a bad argument rather than
        // a fault of the file, so no message is recorded.
        if (position < 0)
            return errno == EINVAL ? STG_E_INVALIDFUNCTION
                                   : Failure(L"Cannot seek in the file", STG_E_SEEKERROR);
        if (newPosition)
            newPosition->QuadPart = static_cast<uint64_t>(position);
        return S_OK;
    }

    STDMETHODIMP SetSize(ULARGE_INTEGER size) override
    {
        if (!writable)
            return STG_E_ACCESSDENIED;
        // Cutting or growing the file leaves the position where it was; bytes added by growing
        // read as zeros.
        if (::ftruncate(fd, static_cast<off_t>(size.QuadPart)) != 0)
            return Failure(L"Cannot change the file's size", STG_E_MEDIUMFULL);
        return S_OK;
    }

    STDMETHODIMP Commit(DWORD) override
    {
        if (!writable)
            return STG_E_ACCESSDENIED;
        // Returns after the system has been asked to bring the file's data to the device; the
        // commit flags are ignored.
        return ::fsync(fd) == 0 ? S_OK : Failure(L"Cannot flush the file", STG_E_WRITEFAULT);
    }

    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override
    {
        // The base class goes first because it fills the common fields, the name among them; the
        // file's own values are then laid over its result.
        HRESULT result = StreamBase::Stat(stat, flags);
        if (FAILED(result))
            return result;
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            // A caller does not free the name after a failed Stat, so it is released here, and the
            // pointer is cleared so that it cannot be used or freed again.
            CoTaskMemFree(stat->pwcsName);
            stat->pwcsName = nullptr;
            return Failure(L"Cannot query the file", STG_E_ACCESSDENIED);
        }
        stat->cbSize.QuadPart = static_cast<uint64_t>(info.st_size);
        stat->mtime = FileTimeFromTimespec(info.st_mtim);
        stat->atime = FileTimeFromTimespec(info.st_atim);
        stat->ctime = FileTimeFromTimespec(info.st_ctim);
        stat->grfMode = writable ? STGM_READWRITE : STGM_READ;
        return result;
    }

    bool IsSeekable() const override { return true; }

  protected:
    ~PosixFileStream() override { ::close(fd); }
    NyxStringT<wchar_t> GetStreamName() const override { return path; }

  private:
    // Records errno's text with what was being done, and returns the stream failure result.
    HRESULT Failure(const wchar_t* action, HRESULT result)
    {
        NyxStringT<wchar_t> message(action);
        message += L": ";
        message += NyxStringT<wchar_t>(std::generic_category().message(errno).c_str());
        SetLastErrorMessage(message);
        return result;
    }

    const int fd;
    const NyxStringT<wchar_t> path;
    const bool writable;
};

// On failure the stream is empty and the reason is left in GetLastError, whether the name, the
// open call or the folder check refused it.
Stream Open(const NyxStringT<wchar_t>& path, int flags)
{
    std::string name = NyxPlatform::WideToUtf8(path.View());
    // A zero inside the name would make the system open a shorter, different path.
    if (name.empty() || name.find('\0') != std::string::npos) {
        SetLastError(name.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME);
        return {};
    }
    // The mode matters only when O_CREAT makes a new file, and the process's umask takes bits away
    // from it. O_CLOEXEC keeps the descriptor out of programs started later by exec.
    int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return {};
    }
    struct stat info {};
    // POSIX lets a folder be opened for reading, so it has to be refused here. Asking the
    // descriptor instead of the path makes sure that the answer is about what was really opened.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    Stream stream;
    // The access mode is a field of several bits, not a flag for each right, so it is masked out
    // and compared.
    stream.Attach(new PosixFileStream(fd, path, (flags & O_ACCMODE) != O_RDONLY));
    return stream;
}

} // namespace

Stream FileStream::Create(const NyxStringT<wchar_t>& path)
{
    // An existing file is emptied at once. The stream can also read back what it wrote.
    return Open(path, O_RDWR | O_CREAT | O_TRUNC);
}

Stream FileStream::OpenForRead(const NyxStringT<wchar_t>& path)
{
    // The stream gets writable as false, so SetSize and Commit refuse with STG_E_ACCESSDENIED
    // before touching the file.
    return Open(path, O_RDONLY);
}

} // namespace NyxUtils
