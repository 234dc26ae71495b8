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
    // The second hop goes over the same connection: it sends at once.
    std::vector<DWORD> statuses = Statuses(list);
    ASSERT_GE(statuses.size(), 5u);
    EXPECT_EQ((std::vector<DWORD>(statuses.end() - 5, statuses.end())),
              (std::vector<DWORD>{INTERNET_STATUS_REDIRECT, INTERNET_STATUS_SENDING_REQUEST,
                                  INTERNET_STATUS_REQUEST_SENT, INTERNET_STATUS_RECEIVING_RESPONSE,
                                  INTERNET_STATUS_RESPONSE_RECEIVED}));
}

TEST_F(StatusCallbacks, AConnectionTheServerClosesIsReportedClosing)
{
    {
        Exchange x = Send(server.Url("/close"), options);
        ASSERT_TRUE(x.sent);
        x.Body();
        TakeNotes();
        x.request.reset();
        EXPECT_EQ(Statuses(TakeNotes()),
                  (std::vector<DWORD>{INTERNET_STATUS_CLOSING_CONNECTION, INTERNET_STATUS_CONNECTION_CLOSED,
                                      INTERNET_STATUS_HANDLE_CLOSING}));
    }
    TakeNotes();
}

} // namespace
