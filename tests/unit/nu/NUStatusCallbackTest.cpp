/*
 * Feeds WinINet status reports straight to the callback, without a network, and checks the text
 * each leaves in the record and the notifications that reach a window. The callback's context is
 * the address of a record. The text comes from a host string chosen by the status and filled with
 * the name, address or number in the report. Further tests call the helpers for texts, percentages
 * and posting directly.
 */
#include "NUStatusCallback.h"
#include "NUGet.h"
#include "NURecord.h"
#include "NotificationWindow.h"
#include "TransferNotifications.h"

#include <NyxResources.h>

#include <gtest/gtest.h>

#include <cstring>

using NyxTest::NotificationWindow;
using NyxWeb::NU::StatusCallback;
namespace Notify = NyxWeb::TransferNotifications;

namespace {

// Host texts that show what was filled in.
class MarkedTexts : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (const auto& [status, text] : Texts)
            Framework::Resources::SetString(Notify::StatusTextKey(status), text);
    }
    // The strings outlive the fixture; without the reset, tests of the default texts could find
    // the marked ones.
    void TearDown() override { Framework::Resources::ResetStrings(); }

    // Names and addresses fill %s, byte counts fill %u. The two connection steps have no
    // placeholder, so the address reported with them does not show up in the text.
    static constexpr std::pair<DWORD, const wchar_t*> Texts[] = {
        {INTERNET_STATUS_RESOLVING_NAME, L"resolving %s"},
        {INTERNET_STATUS_NAME_RESOLVED, L"resolved %s"},
        {INTERNET_STATUS_CONNECTING_TO_SERVER, L"connecting"},
        {INTERNET_STATUS_CONNECTED_TO_SERVER, L"connected"},
        {INTERNET_STATUS_SENDING_REQUEST, L"sending"},
        {INTERNET_STATUS_REQUEST_SENT, L"sent %u"},
        {INTERNET_STATUS_RECEIVING_RESPONSE, L"receiving"},
        {INTERNET_STATUS_RESPONSE_RECEIVED, L"received %u"},
        {INTERNET_STATUS_CLOSING_CONNECTION, L"closing"},
        {INTERNET_STATUS_CONNECTION_CLOSED, L"closed"},
        {INTERNET_STATUS_REDIRECT, L"redirected to %s"},
    };
};

// A registered record as a session makes it, posting to a test window.
class Record {
  public:
    // Tests declare the window before the record, so the record is released while the window it
    // posts to still exists.
    Record(bool interfaceDriven, NotificationWindow& window)
        : record(NyxWeb::NU::CreateRecord({nullptr, false, interfaceDriven, nullptr}))
    {
        record->m_pNotifyWnd = window.Window();
        record->m_nNotifyMessage = NotificationWindow::Message;
    }
    ~Record() { NyxWeb::NU::ReleaseRecord(record); }
    CNUGet* operator->() { return record; }
    // The value WinINet would hand back to the callback: the record's address as an integer.
    DWORD_PTR Context() { return reinterpret_cast<DWORD_PTR>(record); }

  private:
    CNUGet* record;
};

// The callback takes a mutable pointer, as WinINet declares it, hence the cast.
void Report(DWORD_PTR context, DWORD status, const void* info, DWORD length)
{
    StatusCallback(nullptr, context, status, const_cast<void*>(info), length);
}

// The length is in bytes and includes the terminator: "h" is reported as 2 * sizeof(wchar_t).
void ReportText(DWORD_PTR context, DWORD status, const wchar_t* text)
{
    Report(context, status, text, static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)));
}

// The number is passed by address and lives only for this call, so the callback has to read it
// before returning.
void ReportNumber(DWORD_PTR context, DWORD status, DWORD number)
{
    Report(context, status, &number, sizeof number);
}

} // namespace

// Twelve reports give eleven texts. The first has no text and finds none stored, so nothing is
// posted; the unlisted one near the end posts the stored text again.
TEST_F(MarkedTexts, PlainSessionRecordPostsEveryStepInOrder)
{
    NotificationWindow window;
    Record record(false, window);
    const char address[] = "127.0.0.1";
    ReportText(record.Context(), INTERNET_STATUS_HANDLE_CREATED, L"ignored"); // no text yet: nothing
    ReportText(record.Context(), INTERNET_STATUS_RESOLVING_NAME, L"example.test");
    // This callback reads addresses as narrow text, unlike the host name before it. The size is 10
    // bytes, nine characters and the terminator.
    Report(record.Context(), INTERNET_STATUS_NAME_RESOLVED, address, sizeof address);
    Report(record.Context(), INTERNET_STATUS_CONNECTING_TO_SERVER, address, sizeof address);
    Report(record.Context(), INTERNET_STATUS_CONNECTED_TO_SERVER, address, sizeof address);
    Report(record.Context(), INTERNET_STATUS_SENDING_REQUEST, nullptr, 0);
    ReportNumber(record.Context(), INTERNET_STATUS_REQUEST_SENT, 143);
    Report(record.Context(), INTERNET_STATUS_RECEIVING_RESPONSE, nullptr, 0);
    ReportNumber(record.Context(), INTERNET_STATUS_RESPONSE_RECEIVED, 4069);
    Report(record.Context(), INTERNET_STATUS_HANDLE_CLOSING, nullptr, 0); // unlisted: the last text again
    Report(record.Context(), INTERNET_STATUS_CLOSING_CONNECTION, nullptr, 0);
    Report(record.Context(), INTERNET_STATUS_CONNECTION_CLOSED, nullptr, 0);

    const std::vector<std::wstring> expected = {L"resolving example.test",
                                                L"resolved 127.0.0.1",
                                                L"connecting",
                                                L"connected",
                                                L"sending",
                                                L"sent 143",
                                                L"receiving",
                                                L"received 4069",
                                                L"received 4069",
                                                L"closing",
                                                L"closed"};
    EXPECT_EQ(NotificationWindow::Texts(window.Take()), expected);
    // The record keeps the last text, which is what an unlisted status would repeat.
    EXPECT_EQ(record->m_strStatusText.Std(), L"closed");
}

// For an interface-driven record the texts are still stored, but none is posted although a window
// and a message are set.
TEST_F(MarkedTexts, RedirectIsKeptAndInterfaceDrivenRecordsPostNothing)
{
    NotificationWindow window;
    Record record(true, window);
    ReportText(record.Context(), INTERNET_STATUS_REDIRECT, L"http://127.0.0.1:8/next");
    EXPECT_EQ(record->m_strRedirectURL.Std(), L"http://127.0.0.1:8/next");
    EXPECT_EQ(record->m_strStatusText.Std(), L"redirected to http://127.0.0.1:8/next");
    // A later status replaces the stored text but must leave the redirect URL alone.
    Report(record.Context(), INTERNET_STATUS_CONNECTION_CLOSED, nullptr, 0);
    EXPECT_EQ(record->m_strRedirectURL.Std(), L"http://127.0.0.1:8/next");
    EXPECT_TRUE(window.Take().empty());
}

TEST_F(MarkedTexts, UnknownContextsAndCancelledRecordsAreIgnored)
{
    NotificationWindow window;
    Record record(false, window);
    // An address inside the record but not at its start. The callback has to recognise that it is
    // not a registered record before reading anything through it.
    CNUGet* stranger = reinterpret_cast<CNUGet*>(record.Context() + 8);
    ReportText(reinterpret_cast<DWORD_PTR>(stranger), INTERNET_STATUS_RESOLVING_NAME, L"h");
    ReportText(0, INTERNET_STATUS_RESOLVING_NAME, L"h");
    // The record is still registered here, so only the cancel flag keeps the redirect from being
    // stored.
    record->m_bCancel = 1;
    ReportText(record.Context(), INTERNET_STATUS_REDIRECT, L"http://h/");
    EXPECT_TRUE(record->m_strStatusText.IsEmpty());
    EXPECT_TRUE(record->m_strRedirectURL.IsEmpty());
    EXPECT_TRUE(window.Take().empty());
}

TEST_F(MarkedTexts, InformationIsReadWithinItsLength)
{
    // Not terminated within the length the callback was given.
    const wchar_t host[] = {L'a', L'b', L'c', L'd'};
    // Only two of the four characters lie within the length, so the text ends at "ab" and nothing
    // behind it is read.
    EXPECT_EQ(Notify::StatusText(INTERNET_STATUS_RESOLVING_NAME, host, 2 * sizeof(wchar_t),
                                 Notify::AddressText::Narrow)
                  ->Std(),
              L"resolving ab");
    // The same for narrow text: three of the four bytes give "10.".
    const char address[] = {'1', '0', '.', '0'};
    EXPECT_EQ(
        Notify::StatusText(INTERNET_STATUS_NAME_RESOLVED, address, 3, Notify::AddressText::Narrow)->Std(),
        L"resolved 10.");
    // Two bytes are too few for a DWORD, so the number counts as 0 and the 7 is not used.
    const uint16_t shortNumber = 7;
    EXPECT_EQ(Notify::StatusText(INTERNET_STATUS_REQUEST_SENT, &shortNumber, sizeof shortNumber,
                                 Notify::AddressText::Narrow)
                  ->Std(),
              L"sent 0");
    EXPECT_EQ(
        Notify::StatusText(INTERNET_STATUS_RESOLVING_NAME, nullptr, 0, Notify::AddressText::Narrow)->Std(),
        L"resolving ");
    // The FTP side reads the resolved address as wide text.
    EXPECT_EQ(Notify::StatusText(INTERNET_STATUS_NAME_RESOLVED, L"::1", sizeof(L"::1"), Notify::AddressText::Wide)->Std(),
              L"resolved ::1");
    // A status without a host text gives an empty optional, which differs from an empty text.
    EXPECT_FALSE(Notify::StatusText(INTERNET_STATUS_HANDLE_CREATED, nullptr, 0, Notify::AddressText::Wide));
}

TEST(TransferNotifications, DefaultTextsExistForEveryKey)
{
    // These are the WinINet values of the eleven statuses in MarkedTexts::Texts, from resolving a
    // name (10) to a redirect (110). The fixture is not used here, so the lookup finds the default
    // strings.
    for (DWORD status : {10, 11, 20, 21, 30, 31, 40, 41, 50, 51, 110}) {
        const wchar_t* key = Notify::StatusTextKey(status);
        ASSERT_NE(key, nullptr) << status;
        EXPECT_FALSE(Framework::Resources::GetString(key).IsEmpty()) << status;
    }
    EXPECT_EQ(Notify::StatusTextKey(INTERNET_STATUS_HANDLE_CLOSING), nullptr);
    // Find gives -1 when nothing matches. The file error text needs its placeholder, or whatever
    // is filled in would be lost.
    EXPECT_NE(Framework::Resources::GetString(Notify::FileErrorKey).Find(L"%s"), -1);
}

TEST(TransferNotifications, PostsTheThreeCodes)
{
    NotificationWindow window;
    const UINT message = NotificationWindow::Message;
    EXPECT_TRUE(Notify::PostText(window.Window(), message, L"hello"));
    EXPECT_TRUE(Notify::PostProgress(window.Window(), message, 40));
    EXPECT_TRUE(Notify::PostDone(window.Window(), message));
    // Take also deletes the posted text, which the receiver owns.
    const auto taken = window.Take();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].code, NU_NOTIFY_TEXT);
    EXPECT_EQ(taken[0].text, L"hello");
    EXPECT_EQ(taken[1].code, NU_NOTIFY_PROGRESS);
    EXPECT_EQ(taken[1].value, 40);
    EXPECT_EQ(taken[2].code, NU_NOTIFY_DONE);
    EXPECT_EQ(taken[2].value, 0);
}

TEST(TransferNotifications, NoWindowNoMessageAndNoLeakedText)
{
    EXPECT_FALSE(Notify::PostText(nullptr, 1, L"lost"));
    // A window object without a handle counts as no window, just like a null pointer.
    CWnd unattached;
    EXPECT_FALSE(Notify::PostProgress(&unattached, 1, 100));
    // A window that is gone: the post fails and the text is deleted (leak-checked).
    CWnd gone;
    gone.CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr);
    const HWND handle = gone.m_hWnd;
    gone.DestroyWindow();
    // Putting the old handle back imitates a host whose window object still names a destroyed
    // window. The handle is not null, so the failure comes from the post itself.
    gone.m_hWnd = handle;
    EXPECT_FALSE(Notify::PostText(&gone, 1, L"lost"));
    // Cleared before the destructor runs, which would otherwise try to destroy the dead window
    // again.
    gone.m_hWnd = nullptr;
}

// 4068 of 4069 bytes is 99.98 percent and gives 99, so 100 appears only once all bytes are there.
// More bytes than the total are not capped: 9000 of 4069 gives 221.
TEST(TransferNotifications, PercentageTruncatesAndMayPass100)
{
    EXPECT_EQ(Notify::Percentage(0, 4069), 0);
    EXPECT_EQ(Notify::Percentage(4068, 4069), 99);
    EXPECT_EQ(Notify::Percentage(4069, 4069), 100);
    EXPECT_EQ(Notify::Percentage(9000, 4069), 221);
    // Both counts need more than 32 bits; cut to 32 they would both be 0.
    EXPECT_EQ(Notify::Percentage(5ull << 32, 10ull << 32), 50);
}

// The byte-count texts come on every read: each one follows the host's text and the count of its
// own report, however many came before with another.
TEST_F(MarkedTexts, RepeatedByteCountsFollowTheHostTextAndTheCount)
{
    NotificationWindow window;
    // Interface-driven, so the reports post nothing and the texts are read from the record.
    Record record(true, window);
    const auto received = [&](DWORD count) {
        ReportNumber(record.Context(), INTERNET_STATUS_RESPONSE_RECEIVED, count);
        return record->m_strStatusText.Std();
    };
    EXPECT_EQ(received(4069), L"received 4069");
    EXPECT_EQ(received(4069), L"received 4069");
    EXPECT_EQ(received(17), L"received 17");
    // The same count under another status: a text remembered by its number alone would still say
    // "received 17".
    ReportNumber(record.Context(), INTERNET_STATUS_REQUEST_SENT, 17);
    EXPECT_EQ(record->m_strStatusText.Std(), L"sent 17");
    // Now status and count both repeat and only the host's string differs, so a text kept from
    // before would be out of date.
    Framework::Resources::SetString(Notify::StatusTextKey(INTERNET_STATUS_RESPONSE_RECEIVED), L"got %u");
    EXPECT_EQ(received(17), L"got 17");
}
