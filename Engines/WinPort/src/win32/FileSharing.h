#pragma once
// CreateFileW's share modes, enforced among the opens of this process (POSIX has no such locks
// between processes): an open is refused with ERROR_SHARING_VIOLATION when its access is not
// shared by an earlier open of the same file, or when it does not share what an earlier open uses.
// Deleting or renaming a file needs every open of it to share deletion.
#include <windows.h>

#include <sys/types.h>

#include <memory>

namespace WinPort {

class ShareRegistration {
  public:
    // Null when the open conflicts with an existing one.
    static std::unique_ptr<ShareRegistration> Register(dev_t device, ino_t inode, DWORD access,
                                                       DWORD shareMode);
    // True when every open of the file shares deletion (or none exists).
    static bool MayDelete(dev_t device, ino_t inode);
    ~ShareRegistration();

    ShareRegistration(dev_t device, ino_t inode, DWORD access, DWORD shareMode)
        : device(device), inode(inode), access(access), shareMode(shareMode)
    {
    }
    ShareRegistration(const ShareRegistration&) = delete;
    ShareRegistration& operator=(const ShareRegistration&) = delete;

    const dev_t device;
    const ino_t inode;
    const DWORD access;    // FILE_SHARE_* bits this open uses
    const DWORD shareMode; // FILE_SHARE_* bits this open lets others use
};

// The FILE_SHARE_* bits (read, write, delete) that a desired access uses.
DWORD SharedAccessOf(DWORD desiredAccess);

} // namespace WinPort
