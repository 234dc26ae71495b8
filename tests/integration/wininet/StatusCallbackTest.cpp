// Status callbacks: their order, their information and their contexts, on a new and on a reused
// connection, through a redirect, and at close.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "HttpServers.h"
#include "WinInetClient.h"

using namespace WinInetTest;

namespace {

struct Note {
    DWORD status;
    DWORD_PTR context;
    std::string info; // text (wide or 8-bit, as the status carries it) or a number
    bool onCallerThread;
};

std::mutex notesGuard;
std::vector<Note> notes;
std::thread::id callerThread;

void CALLBACK Record(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length)
{
    std::string text;
    switch (status) {
    case INTERNET_STATUS_RESOLVING_NAME:
    case INTERNET_STATUS_REDIRECT:
        text = Narrow(static_cast<const wchar_t*>(info));
        EXPECT_EQ(length, (text.size() + 1) * sizeof(wchar_t));
        break;
    case INTERNET_STATUS_NAME_RESOLVED:
    case INTERNET_STATUS_CONNECTING_TO_SERVER:
    case INTERNET_STATUS_CONNECTED_TO_SERVER:
        text = static_cast<const char*>(info);
        EXPECT_EQ(length, text.size() + 1);
        break;
    case INTERNET_STATUS_REQUEST_SENT:
    case INTERNET_STATUS_RESPONSE_RECEIVED:
        EXPECT_EQ(length, sizeof(DWORD));
        text = std::to_string(*static_cast<DWORD*>(info));
        break;
    default:
        break;
    }
    std::lock_guard lock(notesGuard);
    notes.push_back({status, context, text, std::this_thread::get_id() == callerThread});
}

std::vector<Note> TakeNotes()
{
    std::lock_guard lock(notesGuard);
    return std::exchange(notes, {});
}

std::vector<DWORD> Statuses(const std::vector<Note>& list)
{
    std::vector<DWORD> out;
    for (const Note& n : list)
        out.push_back(n.status);
    return out;
}

// The notes of making a new connection: name resolution and connecting.
bool IsConnectionStep(DWORD status)
{
    return status == INTERNET_STATUS_RESOLVING_NAME || status == INTERNET_STATUS_NAME_RESOLVED ||
           status == INTERNET_STATUS_CONNECTING_TO_SERVER || status == INTERNET_STATUS_CONNECTED_TO_SERVER;
}

class StatusCallbacks : public ::testing::Test {
  protected:
    void SetUp() override
    {
        callerThread = std::this_thread::get_id();
        TakeNotes();
        options.callback = &Record;
        options.context = 0x5150;
    }
    NyxTest::PythonHttpServer server; // a fresh server: the first request makes a new connection
    RequestOptions options;
};

TEST_F(StatusCallbacks, NewConnectionThenReusedConnection)
{
    {
        Exchange x = Send(server.Url("/bytes/3000"), options);
        ASSERT_TRUE(x.sent);
        std::vector<Note> sent = TakeNotes();
        EXPECT_EQ(
            Statuses(sent),
            (std::vector<DWORD>{INTERNET_STATUS_HANDLE_CREATED, INTERNET_STATUS_HANDLE_CREATED,
                                INTERNET_STATUS_RESOLVING_NAME, INTERNET_STATUS_NAME_RESOLVED,
                                INTERNET_STATUS_CONNECTING_TO_SERVER, INTERNET_STATUS_CONNECTED_TO_SERVER,
                                INTERNET_STATUS_SENDING_REQUEST, INTERNET_STATUS_REQUEST_SENT,
                                INTERNET_STATUS_RECEIVING_RESPONSE, INTERNET_STATUS_RESPONSE_RECEIVED}));
        for (const Note& n : sent) {
            EXPECT_EQ(n.context, 0x5150u);
            EXPECT_TRUE(n.onCallerThread);
        }
        EXPECT_EQ(sent[2].info, "127.0.0.1");
        EXPECT_EQ(sent[3].info, "127.0.0.1");
        EXPECT_EQ(sent[5].info, "127.0.0.1");
        EXPECT_GT(std::stoul(sent[7].info), 20u);
        EXPECT_GT(std::stoul(sent[9].info), 20u);

        ASSERT_EQ(x.Body(2000).size(), 3000u);
        std::vector<Note> read = TakeNotes();
        // One receiving/received pair per read that brought bytes; the last read brings none.
        EXPECT_EQ(Statuses(read),
                  (std::vector<DWORD>{INTERNET_STATUS_RECEIVING_RESPONSE, INTERNET_STATUS_RESPONSE_RECEIVED,
                                      INTERNET_STATUS_RECEIVING_RESPONSE, INTERNET_STATUS_RESPONSE_RECEIVED,
                                      INTERNET_STATUS_RECEIVING_RESPONSE}));
        EXPECT_EQ(read[1].info, "2000");
        EXPECT_EQ(read[3].info, "1000");
    }
    // Closing: the kept connection is not closed; request, connection and session report closing.
    EXPECT_EQ(Statuses(TakeNotes()),
              (std::vector<DWORD>{INTERNET_STATUS_HANDLE_CLOSING, INTERNET_STATUS_HANDLE_CLOSING,
                                  INTERNET_STATUS_HANDLE_CLOSING}));

    Exchange again = Send(server.Url("/bytes/10"), options);
    ASSERT_TRUE(again.sent);
    EXPECT_EQ(Statuses(TakeNotes()),
              (std::vector<DWORD>{INTERNET_STATUS_HANDLE_CREATED, INTERNET_STATUS_HANDLE_CREATED,
                                  INTERNET_STATUS_SENDING_REQUEST, INTERNET_STATUS_REQUEST_SENT,
                                  INTERNET_STATUS_RECEIVING_RESPONSE, INTERNET_STATUS_RESPONSE_RECEIVED}));
}

TEST_F(StatusCallbacks, RedirectCarriesTheNewUrl)
{
    Exchange x = Send(server.Url("/redirect/302?to=/bytes/5"), options);
    ASSERT_TRUE(x.sent);
    std::vector<Note> list = TakeNotes();
    auto redirect = std::find_if(list.begin(), list.end(),
                                 [](const Note& n) { return n.status == INTERNET_STATUS_REDIRECT; });
    ASSERT_NE(redirect, list.end());
    EXPECT_EQ(redirect->info, server.Url("/bytes/5"));
    // The second hop's request follows the redirect note. Whether it goes over the same connection
    // the documentation leaves open: WinPort keeps it, Wine opens a new one when the redirect's
    // body did not come with its head. A new connection's notes are left out here.
    std::vector<DWORD> secondHop;
    for (auto n = redirect; n != list.end(); ++n)
        if (!IsConnectionStep(n->status))
            secondHop.push_back(n->status);
    EXPECT_EQ(secondHop, (std::vector<DWORD>{INTERNET_STATUS_REDIRECT, INTERNET_STATUS_SENDING_REQUEST,
                                             INTERNET_STATUS_REQUEST_SENT, INTERNET_STATUS_RECEIVING_RESPONSE,
                                             INTERNET_STATUS_RESPONSE_RECEIVED}));
}

// The documentation names the connection's closing notes but not when they come: a platform may
// close the connection in the read that ends the body (Wine does when the body arrives apart from
// the head) or when the request handle closes. Either way both come, in this order, before the
// request handle's closing note.
TEST_F(StatusCallbacks, AConnectionTheServerClosesIsReportedClosing)
{
    {
        Exchange x = Send(server.Url("/close"), options);
        ASSERT_TRUE(x.sent);
        TakeNotes();
        EXPECT_EQ(x.Body(), "bye");
        x.request.reset();
        std::vector<DWORD> closing;
        for (DWORD status : Statuses(TakeNotes()))
            if (status != INTERNET_STATUS_RECEIVING_RESPONSE && status != INTERNET_STATUS_RESPONSE_RECEIVED)
                closing.push_back(status);
        EXPECT_EQ(closing,
                  (std::vector<DWORD>{INTERNET_STATUS_CLOSING_CONNECTION, INTERNET_STATUS_CONNECTION_CLOSED,
                                      INTERNET_STATUS_HANDLE_CLOSING}));
    }
    TakeNotes();
}

} // namespace
