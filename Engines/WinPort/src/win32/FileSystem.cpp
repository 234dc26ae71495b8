// Names in the file system: deleting and moving files, making and removing directories,
// attributes.
#include "ErrnoMapping.h"
#include "FileInfo.h"
#include "FileSharing.h"
#include "Path.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace WinPort;

namespace {

// False when the name exists and is open somewhere without FILE_SHARE_DELETE.
bool MayDelete(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return true;
    return ShareRegistration::MayDelete(status.st_dev, status.st_ino);
}

bool IsDirectory(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

extern "C" BOOL WINAPI DeleteFileW(LPCWSTR fileName)
{
    std::string path;
    if (!NativePath(fileName, path))
        return FALSE;
    if (!MayDelete(path))
        return Fail(ERROR_SHARING_VIOLATION);
    // A directory is refused with ERROR_ACCESS_DENIED, as DeleteFile refuses it.
    if (IsDirectory(path))
        return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(path.c_str()) != 0)
        return Fail(Win32ErrorForPath(errno, path));
    return TRUE;
}

extern "C" BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    std::string from;
    std::string to;
    if (!NativePath(existingFileName, from) || !NativePath(newFileName, to))
        return FALSE;
    if (!MayDelete(from))
        return Fail(ERROR_SHARING_VIOLATION);
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    if (replace && !MayDelete(to))
        return Fail(ERROR_SHARING_VIOLATION);
    // Replacing never overwrites a directory, and a directory never replaces anything.
    if (replace && (IsDirectory(to) || IsDirectory(from)) && ::access(to.c_str(), F_OK) == 0)
        return Fail(ERROR_ACCESS_DENIED);
    const int result = replace ? ::rename(from.c_str(), to.c_str())
                               : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result == 0)
        return TRUE;
    if (errno == EEXIST)
        return Fail(ERROR_ALREADY_EXISTS);
    const int error = errno;
    // A missing target folder is the new name's fault; anything else concerns the old name.
    if (error == ENOENT && ::access(from.c_str(), F_OK) == 0)
        return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(Win32ErrorForPath(error, from));
}

extern "C" BOOL WINAPI MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName)
{
    return MoveFileExW(existingFileName, newFileName, 0);
}

extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES)
{
    std::string path;
    if (!NativePath(pathName, path))
        return FALSE;
    if (::mkdir(path.c_str(), 0777) != 0)
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    return TRUE;
}

extern "C" BOOL WINAPI RemoveDirectoryW(LPCWSTR pathName)
{
    std::string path;
    if (!NativePath(pathName, path))
        return FALSE;
    if (::rmdir(path.c_str()) == 0)
        return TRUE;
    // A file named as a directory is ERROR_DIRECTORY on Windows.
    return Fail(errno == ENOTDIR && ::access(path.c_str(), F_OK) == 0 ? ERROR_DIRECTORY
                                                                      : Win32ErrorForPath(errno, path));
}

extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR fileName)
{
    std::string path;
    if (!NativePath(fileName, path))
        return INVALID_FILE_ATTRIBUTES;
    FileInfo info;
    if (!QueryFileInfo(AT_FDCWD, path.c_str(), 0, info)) {
        SetLastError(Win32ErrorForPath(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    return info.attributes;
}
