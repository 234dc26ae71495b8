#include "TrustStore.h"

#include <windows.h>
#include <winport/truststore.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace WinPort::Tls {

namespace {

std::mutex trustGuard; // guards trust
TrustedCertificates trust;

} // namespace

TrustedCertificates CurrentTrust()
{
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
    return TRUE;
}
