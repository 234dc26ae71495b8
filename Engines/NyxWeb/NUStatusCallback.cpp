/*
 * Receives WinINet's progress events during a download, updates the texts of the record named by
 * the context, and posts the status text when no interface drives the record.
 */
#include "NUStatusCallback.h"

#include "NUGet.h"
#include "NURegistry.h"
#include "TransferNotifications.h"

namespace NyxWeb::NU {

void CALLBACK StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength)
{
    auto* record = reinterpret_cast<CNUGet*>(context);
    // The registry check has to come first: it only compares the address, while reading m_bCancel
    // needs a record that still exists.
    if (!IsRegisteredRecord(record) || record->m_bCancel.load() != 0)
        return;

    namespace Notify = TransferNotifications;
    if (auto text = Notify::StatusText(status, info, infoLength, Notify::AddressText::Narrow))
        record->m_strStatusText = std::move(*text);
    if (status == INTERNET_STATUS_REDIRECT)
        record->m_strRedirectURL = Notify::WideInfoText(info, infoLength);

    // Unlisted statuses re-send the last text.
    if (!record->m_strStatusText.IsEmpty() && record->m_bInterfaceDriven != 1)
        Notify::PostText(record->m_pNotifyWnd, record->m_nNotifyMessage, record->m_strStatusText);
}

} // namespace NyxWeb::NU
