/*
 * Begins and ends download sessions, with and without a host interface, and checks the record
 * behind each. NU_BeginSessionEx opens the interface first and makes a record only if that answers
 * 1; NU_BeginSession makes one without any interface. A counting interface notes the calls it
 * gets, and the number of registered records before and after shows whether ending a session
 * released its record. Each kind of session is ended by its own function.
 */
#include "NUSession.h"
#include "NUBaseInterface.h"
#include "NUGet.h"
#include "NURegistry.h"

#include <gtest/gtest.h>

using NyxWeb::NU::RegisteredRecordCountForTests;

namespace {

// Counts the calls a session makes, and its own destruction.
class CountingInterface : public CNUBaseInterface {
  public:
    explicit CountingInterface(int openAnswer, int* destroyed = nullptr)
        : openAnswer(openAnswer), destroyed(destroyed)
    {
    }
    ~CountingInterface() override
    {
        if (destroyed != nullptr)
            ++*destroyed;
    }
    int OpenInterface(CWnd* parent, const wchar_t* text, int value, unsigned int flags) override
    {
        ++opened;
        seenParent = parent;
        seenText = text;
        seenValue = value;
        seenFlags = flags;
        return openAnswer;
    }
    int Init(CNUGet*, NyxStringT<wchar_t>&, NyxStringT<wchar_t>&) override
    {
        ++inits;
        return 1;
    }
    int CloseInterface() override
    {
        ++closed;
        return 1;
    }
    void Done(void*, int) override { ++done; }

    int openAnswer;
    // Points to a counter outside the object, so the test can still read it after a delete. Null
    // when destruction is not watched.
    int* destroyed;
    int opened = 0, inits = 0, closed = 0, done = 0;
    CWnd* seenParent = nullptr;
    const wchar_t* seenText = nullptr;
    int seenValue = 0;
    unsigned int seenFlags = 0;
};

NU_SESSIONINFO InfoFor(CNUBaseInterface* ui)
{
    // Static because the session info holds only the pointer, which has to stay valid after this
    // function returns.
    static const wchar_t text[] = L"Updating";
    // The parent is an arbitrary address that the tests only compare. The values -3 and 0x80000001
    // would reveal a lost sign or top bit on their way to OpenInterface.
    return NU_SESSIONINFO{ui, reinterpret_cast<CWnd*>(0x1000), text, -3, 0x80000001u};
}

} // namespace

TEST(NUSession, OpenedInterfaceGetsARecordAndIsClosedOnce)
{
    // Counts are compared with this starting value, so records registered elsewhere do not disturb
    // the test.
    const size_t before = RegisteredRecordCountForTests();
    int destroyed = 0;
    CountingInterface ui(1, &destroyed);
    NU_SESSIONINFO info = InfoFor(&ui);
    CNUSession* session = NU_BeginSessionEx(&info);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(ui.opened, 1);
    EXPECT_EQ(ui.seenParent, info.pParentWnd);
    // Compares pointers, not characters: the interface receives the host's own text.
    EXPECT_EQ(ui.seenText, info.pszText);
    EXPECT_EQ(ui.seenValue, -3);
    EXPECT_EQ(ui.seenFlags, 0x80000001u);

    CNUGet* record = session->m_pRecord;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(session->m_pInterface, &ui);
    EXPECT_EQ(record->m_pInterface, &ui);
    EXPECT_EQ(record->m_pOwner, session);
    // This flag decides who deletes the interface. Here it stays with the host, so ending the
    // session closes it but leaves destroyed at 0.
    EXPECT_FALSE(record->m_bOwnsInterface);
    EXPECT_EQ(record->m_bInterfaceDriven, 1);
    EXPECT_EQ(record->m_bKeepConnection, TRUE);
    EXPECT_EQ(record->m_nReadSize, 4069);
    EXPECT_EQ(record->m_nRefCount, 1);
    // InternetCrackUrlW requires the structure size to be filled in beforehand.
    EXPECT_EQ(record->m_urlParts.dwStructSize, sizeof(URL_COMPONENTSW));
    EXPECT_EQ(RegisteredRecordCountForTests(), before + 1);
    // A record that saw no redirect gives an empty string; a session without a record gives null.
    EXPECT_STREQ(NU_GetRedirectURL(session), L"");

    NU_EndSessionEx(session);
    EXPECT_EQ(ui.closed, 1);
    EXPECT_EQ(destroyed, 0) << "a session never deletes the host's interface";
    EXPECT_EQ(RegisteredRecordCountForTests(), before);
}

// A refusal still yields a session, which the host has to end as usual, but no record is
// registered for it.
TEST(NUSession, RefusedInterfaceLeavesASessionWithoutRecord)
{
    const size_t before = RegisteredRecordCountForTests();
    int destroyed = 0;
    CountingInterface ui(0, &destroyed);
    NU_SESSIONINFO info = InfoFor(&ui);
    CNUSession* session = NU_BeginSessionEx(&info);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->m_pRecord, nullptr);
    EXPECT_EQ(RegisteredRecordCountForTests(), before);
    EXPECT_EQ(NU_GetURLEx(session, L"http://127.0.0.1:1/x", L"unused"), 0);
    // The request fails before the interface is asked to initialise.
    EXPECT_EQ(ui.inits, 0);
    EXPECT_EQ(NU_GetRedirectURL(session), nullptr);
    NU_EndSessionEx(session);
    // An interface that was never opened is not closed either.
    EXPECT_EQ(ui.closed, 0);
    EXPECT_EQ(destroyed, 0);
}

TEST(NUSession, PlainSessionRecordOwnsAnInterfaceTheHostPutsThere)
{
    const size_t before = RegisteredRecordCountForTests();
    CNUSession* session = NU_BeginSession(nullptr, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    CNUGet* record = session->m_pRecord;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(session->m_pInterface, nullptr);
    EXPECT_EQ(record->m_pInterface, nullptr);
    EXPECT_EQ(record->m_pOwner, nullptr);
    EXPECT_TRUE(record->m_bOwnsInterface);
    EXPECT_EQ(record->m_bInterfaceDriven, 0);
    EXPECT_EQ(RegisteredRecordCountForTests(), before + 1);

    int destroyed = 0;
    // Must come from new, since a record that owns its interface deletes it when the session ends.
    record->m_pInterface = new CountingInterface(1, &destroyed);
    NU_EndSession(session);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(RegisteredRecordCountForTests(), before);
}

TEST(NUSession, TwoSessionsHaveTheirOwnRecords)
{
    CountingInterface a(1), b(1);
    NU_SESSIONINFO infoA = InfoFor(&a), infoB = InfoFor(&b);
    CNUSession* first = NU_BeginSessionEx(&infoA);
    CNUSession* second = NU_BeginSessionEx(&infoB);
    ASSERT_NE(first->m_pRecord, second->m_pRecord);
    EXPECT_NE(&first->m_pRecord->m_lock, &second->m_pRecord->m_lock);
    EXPECT_NE(first->m_pRecord->m_pReadBuffer, second->m_pRecord->m_pReadBuffer);
    NU_EndSessionEx(first);
    // Ending the first session must leave the second one's record registered and usable.
    EXPECT_TRUE(NyxWeb::NU::IsRegisteredRecord(second->m_pRecord));
    NU_EndSessionEx(second);
}

TEST(NUSession, BadArgumentsAreRefused)
{
    NU_EndSession(nullptr);
    NU_EndSessionEx(nullptr);
    EXPECT_EQ(NU_BeginSessionEx(nullptr), nullptr);
    // Everything but the interface is filled in. A missing interface gives no session at all,
    // unlike one that refuses to open.
    NU_SESSIONINFO noInterface = InfoFor(nullptr);
    EXPECT_EQ(NU_BeginSessionEx(&noInterface), nullptr);
    EXPECT_EQ(NU_GetURLEx(nullptr, L"http://127.0.0.1/", L"x"), 0);
    EXPECT_EQ(NU_GetRedirectURL(nullptr), nullptr);
    CNUSession* session = NU_BeginSession(nullptr, nullptr, nullptr);
    // This session does have a record, so it is the null URL that makes the call return 0.
    EXPECT_EQ(NU_GetURLEx(session, nullptr, L"x"), 0);
    NU_EndSession(session);
}
