/*
 * Holds one process-wide choice of CA file and folder, set by WinPortSetTrustedCertificates and
 * read by CurrentTrust. The setter checks both paths before it changes anything, so a refused call
 * leaves the earlier choice in force. Readers test an atomic flag first and take the lock only
 * when a choice is set, which gives them a matching pair of strings.
 */
#include "TrustStore.h"

#include <windows.h>
#include <winport/truststore.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace WinPort::Tls {

namespace {

std::mutex trustGuard; // guards trust
TrustedCertificates trust;
// Whether `trust` names certificates: while it does not (the usual case), every request's look
// passes without the lock.
std::atomic<bool> replaced{false};

} // namespace

TrustedCertificates CurrentTrust()
{
    if (!replaced.load(std::memory_order_acquire))
        return {};
    std::lock_guard lock(trustGuard);
    return trust;
}

} // namespace WinPort::Tls

extern "C" BOOL WINAPI WinPortSetTrustedCertificates(LPCSTR caFile, LPCSTR caFolder)
{
    std::error_code error;
    std::string file = caFile ? caFile : "", folder = caFolder ? caFolder : "";
    if (!file.empty() && (!std::filesystem::is_regular_file(file, error) || !std::ifstream(file))) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::lock_guard lock(WinPort::Tls::trustGuard);
    WinPort::Tls::trust = {file, folder};
    // Two empty or null arguments clear the flag, which puts the system store back in use. It is
    // stored after the strings, still under the lock.
    WinPort::Tls::replaced.store(!WinPort::Tls::trust.IsSystemStore(), std::memory_order_release);
    return TRUE;
}
