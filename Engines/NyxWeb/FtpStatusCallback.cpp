#include "FtpStatusCallback.h"
#include "FtpRecord.h"
#include "FtpRegistry.h"
#include "TransferNotifications.h"

namespace NyxWeb::Ftp {

void CALLBACK StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength)
{
    const void* address = reinterpret_cast<const void*>(context);
    if (!IsRegisteredRecord(address))
        return;
    auto& record = *reinterpret_cast<CNUFtpTransfer*>(context);
    // WinINet gives the resolved address as 8-bit text; read as wide text it would be garbage.
    const auto text = TransferNotifications::StatusText(status, info, infoLength,
                                                        TransferNotifications::AddressText::Narrow);
    if (!text || text->IsEmpty())
        return;
    ReportStatusText(record, *text);
}

} // namespace NyxWeb::Ftp
