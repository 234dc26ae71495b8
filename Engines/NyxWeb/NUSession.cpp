/*
 * Opens and ends the sessions a host holds. Each session has at most one record, made at the start
 * and reused by its downloads; ending the session gives up the session's reference to it. The
 * entry points accept a session without a record, which is what a refused OpenInterface leaves
 * behind.
 */
#include "NUSession.h"

#include "LibraryStartup.h"
#include "NUBaseInterface.h"
#include "NUGet.h"
#include "NURecord.h"

#include <wininet.h>

CNUSession::~CNUSession() = default;

namespace {

bool CanStartSession()
{
    return NyxWeb::IsLibraryInitialized() && InternetAttemptConnect(0) == ERROR_SUCCESS;
}

// Gives up the session's reference only: a download still in progress holds its own, and the
// record lasts until that is released too.
void ReleaseSessionRecord(CNUSession* session)
{
    NyxWeb::NU::ReleaseRecord(session->m_pRecord);
    session->m_pRecord = nullptr;
}

} // namespace

extern "C" {

CNUSession* NU_BeginSession(void*, void*, void*)
{
    if (!CanStartSession())
        return nullptr;
    auto* session = new CNUSession;
    session->m_pRecord = NyxWeb::NU::CreateRecord(
        {.userInterface = nullptr, .ownsInterface = true, .interfaceDriven = false, .owner = nullptr});
    return session;
}

CNUSession* NU_BeginSessionEx(NU_SESSIONINFO* info)
{
    if (info == nullptr || info->pInterface == nullptr || !CanStartSession())
        return nullptr;
    auto* session = new CNUSession;
    session->m_pInterface = info->pInterface;
    // A refusal still returns a session, not null, so the host has to end it. Without a record,
    // NU_GetURLEx returns 0 for it and NU_EndSessionEx skips CloseInterface.
    if (!info->pInterface->OpenInterface(info->pParentWnd, info->pszText, info->nValue, info->nFlags))
        return session;
    session->m_pRecord = NyxWeb::NU::CreateRecord(
        {.userInterface = info->pInterface, .ownsInterface = false, .interfaceDriven = true, .owner = session});
    return session;
}

const wchar_t* NU_GetRedirectURL(CNUSession* session)
{
    if (session == nullptr || session->m_pRecord == nullptr)
        return nullptr;
    // The pointer goes into the record's own string, so it is good only until a later redirect
    // changes that string or the record is deleted.
    return session->m_pRecord->m_strRedirectURL.GetString();
}

void NU_EndSession(CNUSession* session)
{
    if (session == nullptr)
        return;
    if (session->m_pRecord != nullptr)
        ReleaseSessionRecord(session);
    delete session;
}

void NU_EndSessionEx(CNUSession* session)
{
    if (session == nullptr)
        return;
    if (session->m_pRecord != nullptr) {
        // The interface closes while the session still holds its record; the release comes after.
        if (session->m_pInterface != nullptr)
            session->m_pInterface->CloseInterface();
        ReleaseSessionRecord(session);
    }
    delete session;
}

} // extern "C"
