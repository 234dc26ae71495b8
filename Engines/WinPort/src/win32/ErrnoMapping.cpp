/*
 * Turns POSIX errno values into Win32 error codes and reports them through the thread's last
 * error. A fixed table does the general mapping; failures on a path go through a second step that
 * looks at the file system to tell a missing file from a missing folder. The two failing helpers
 * set the code and return FALSE, so a caller can end with a single return statement.
 */
#include "ErrnoMapping.h"

#include <sys/stat.h>

#include <cerrno>

namespace WinPort {

DWORD Win32ErrorFromErrno(int error)
{
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    // Several errno values may share one code, so the mapping cannot be reversed.
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
        return ERROR_BUSY;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EAGAIN:
        return ERROR_LOCK_VIOLATION;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ESPIPE:
        return ERROR_SEEK;
    case ENOSYS:
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    case ECONNREFUSED:
        return ERROR_CONNECTION_REFUSED;
    case ECONNRESET:
        return ERROR_NETNAME_DELETED;
    case ETIMEDOUT:
        return ERROR_SEM_TIMEOUT;
    case EFAULT:
        return ERROR_NOACCESS;
    // Values not listed still give a failure code, never ERROR_SUCCESS.
    default:
        return ERROR_GEN_FAILURE;
    }
}

DWORD Win32ErrorForPath(int error, const std::string& path)
{
    // Only ENOENT is ambiguous, as POSIX gives it for a missing name and for a missing folder
    // alike.
    if (error != ENOENT)
        return Win32ErrorFromErrno(error);
    std::string folder = path;
    // Trailing slashes are dropped first, or the folder of "/a/b/" would come out as "/a/b"
    // instead of "/a".
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    const auto slash = folder.rfind('/');
    // "/a/b" gives "/a", "/b" gives "/" because the root slash is kept, and a bare "b" gives the
    // current folder.
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash == 0 ? 1 : slash);
    struct stat info {};
    const bool folderExists = ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

BOOL FailWithErrno(int error)
{
    return Fail(Win32ErrorFromErrno(error));
}

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

} // namespace WinPort
