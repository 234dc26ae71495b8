/*
 * Keeps a process-wide list of open files and decides from it whether a new open or a deletion is
 * compatible with them. SharedAccessOf reduces a desired access to FILE_SHARE_* bits, the form
 * Register expects, so that access and share mode can be compared bit by bit. A successful
 * Register lists the object it returns, and destroying that object takes it off again, so the
 * caller keeps it as long as the file is open.
 */
#include "FileSharing.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace WinPort {
namespace {

constexpr DWORD fileReadData = 0x0001;
constexpr DWORD fileWriteData = 0x0002;
constexpr DWORD fileAppendData = 0x0004;
constexpr DWORD deleteAccess = 0x00010000;

struct Registry {
    std::mutex mutex;
    std::vector<const ShareRegistration*> opens;
};

Registry& TheRegistry()
{
    // Never destroyed, so a registration released during static destruction still finds the list
    // and its mutex.
    static auto* registry = new Registry;
    return *registry;
}

bool SameFile(const ShareRegistration& open, dev_t device, ino_t inode)
{
    return open.device == device && open.inode == inode;
}

} // namespace

DWORD SharedAccessOf(DWORD desiredAccess)
{
    DWORD used = 0;
    if (desiredAccess & (GENERIC_READ | GENERIC_ALL | fileReadData))
        used |= FILE_SHARE_READ;
    if (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | fileWriteData | fileAppendData))
        used |= FILE_SHARE_WRITE;
    if (desiredAccess & (GENERIC_ALL | deleteAccess))
        used |= FILE_SHARE_DELETE;
    return used;
}

std::unique_ptr<ShareRegistration> ShareRegistration::Register(dev_t device, ino_t inode, DWORD access,
                                                               DWORD shareMode)
{
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto* open : registry.opens) {
        if (!SameFile(*open, device, inode))
            continue;
        // The test runs both ways: with an earlier open sharing only FILE_SHARE_READ (1), a
        // writer's access 2 leaves 2 & ~1 = 2 and is refused.
        if ((access & ~open->shareMode) || (open->access & ~shareMode))
            return nullptr;
    }
    auto registration = std::make_unique<ShareRegistration>(device, inode, access, shareMode);
    registry.opens.push_back(registration.get());
    return registration;
}

bool ShareRegistration::MayDelete(dev_t device, ino_t inode)
{
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return std::none_of(registry.opens.begin(), registry.opens.end(), [&](const ShareRegistration* open) {
        return SameFile(*open, device, inode) && !(open->shareMode & FILE_SHARE_DELETE);
    });
}

ShareRegistration::~ShareRegistration()
{
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.opens, this);
}

} // namespace WinPort
