#include "TrustStore.h"

#include <windows.h>
#include <wininet.h>

namespace NyxTool {

void UseTrustStore(const Arguments& args)
{
    if (!args.Has("--cacert") && !args.Has("--capath"))
        return;
#ifdef _WIN32
    // WinINet and WinHTTP verify against the system store and take no other; rather than verify
    // chains ourselves, the options are refused so that nothing looks verified that was not.
    throw CommandError{"--cacert and --capath are not available in the Windows build, whose platform "
                       "verifies servers against the system store: import the CA certificate into "
                       "the Trusted Root Certification Authorities store instead",
                       ExitCode::NotBuiltIn};
#else
    std::string file = args.Get("--cacert"), folder = args.Get("--capath");
    if (!WinPortSetTrustedCertificates(file.empty() ? nullptr : file.c_str(),
                                       folder.empty() ? nullptr : folder.c_str()))
        throw CommandError{GetLastError() == ERROR_FILE_NOT_FOUND ? "cannot read the CA file '" + file + "'"
                                                                  : "'" + folder + "' is not a folder",
                           ExitCode::ReadError};
#endif
}

std::vector<OptionSpec> TrustOptions()
{
    return {
        {"--cacert", "FILE", "", "trust the CA certificates of this PEM file in place of the system's"},
        {"--capath", "DIR", "", "trust the CA certificates of this hashed folder in place of the system's"},
    };
}

} // namespace NyxTool
