// Request::Abort from another thread while the driving thread is blocked in the platform, or in any
// other phase of the exchange: the blocked call ends promptly, the connection fails as cancelled,
// nothing more goes out, and nothing races.
#include "FakePlatformAPI.h"
#include "HttpRequest.h"

#include <NyxPath.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>
#include <utility>

using namespace NyxWeb::Http;

namespace {

// Sends and reads block, as on a silent server, until the request handle is closed.
struct BlockingPlatformAPI : NyxTest::FakePlatformAPI {
    // Covers blocked and requestClosed. It is separate from the base's guard, so waiting here does
    // not hold up the recording of calls.
    std::mutex blockGuard;
    std::condition_variable changed;
    // Set once and not reset, so WaitUntilBlocked returns at once if the call got there first.
    bool blocked = false;
    // Stays set after the close, so a send or read that arrives late is cancelled instead of
    // waiting forever.
    bool requestClosed = false;
    // Read without a lock, so a test sets it before it starts a second thread.
    bool blockSend = true;

    // Reports that it is blocked, then waits. The wait gives up the lock, which lets the closing
    // thread set the flag. Fail runs after waking, on the blocked thread, because the last error
    // belongs to the thread that sets it.
    BOOL WaitForClose()
    {
        std::unique_lock lock(blockGuard);
        blocked = true;
        // Both kinds of waiter share this condition variable, so all are woken and each checks its
        // own condition.
        changed.notify_all();
        changed.wait(lock, [&] { return requestClosed; });
        return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    }
    void WaitUntilBlocked()
    {
        std::unique_lock lock(blockGuard);
        changed.wait(lock, [&] { return blocked; });
    }
    BOOL HttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD length, LPVOID data, DWORD size) override
    {
        // A blocked send does not reach the base class and so leaves no entry in calls or sends.
        return blockSend ? WaitForClose()
                         : FakePlatformAPI::HttpSendRequest(request, headers, length, data, size);
    }
    BOOL InternetReadFile(HINTERNET, LPVOID, DWORD, LPDWORD read) override
    {
        *read = 0;
        // Reads block whatever blockSend says, so a test that gets past the send still stops at
        // the body.
        return WaitForClose();
    }
    BOOL InternetCloseHandle(HINTERNET handle) override
    {
        // The base records the handle before the flag is set, so it is already in closed when the
        // blocked call wakes.
        FakePlatformAPI::InternetCloseHandle(handle);
        std::lock_guard lock(blockGuard);
        // Closing the connection or the session also notifies, but does not release the waiter.
        // The "or" keeps such a later close from undoing the flag.
        requestClosed = requestClosed || handle == NyxTest::kRequest;
        changed.notify_all();
        return TRUE;
    }
};

class AbortTest : public ::testing::Test {
  protected:
    BlockingPlatformAPI api;
    // Declared after api and so destroyed before it: the client stops pointing at the fake before
    // the fake goes away.
    NyxTest::ScopedPlatformAPI installed{&api};
};

} // namespace

TEST_F(AbortTest, AbortDuringSendEndsItAndFailsTheResponse)
{
    Request request(L"http://example.test/", nullptr);
    // launch::async forces a real thread. A deferred call would start only at get(), and
    // WaitUntilBlocked would never return.
    auto sending = std::async(std::launch::async, [&] { return request.GetResponse(); });
    api.WaitUntilBlocked();
    request.Abort();
    // The limit turns an Abort that does not wake the send into a failed assertion here.
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Response response = sending.get();
    EXPECT_TRUE(response.IsFailed());
    EXPECT_FALSE(response.IsSuccessful());
    // The handles are closed from the innermost out, and each one just once.
    EXPECT_EQ(api.closed, (std::vector<HINTERNET>{NyxTest::kRequest, NyxTest::kConnect, NyxTest::kSession}));
}

TEST_F(AbortTest, AbortDuringBodyReadEndsItAndFailsTheResponse)
{
    api.blockSend = false;
    Request request(L"http://example.test/", nullptr);
    Response response = request.GetResponse();
    // Status and headers have arrived by now, so the failure checked below can come only from the
    // body read.
    ASSERT_TRUE(response.IsSuccessful());
    auto reading = std::async(std::launch::async, [&] { return response.GetResponseData().size(); });
    api.WaitUntilBlocked();
    request.Abort();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reading.get(), 0u);
    // The same response was successful before the read; the abort has to change its state
    // afterwards.
    EXPECT_TRUE(response.IsFailed());
    EXPECT_FALSE(response.GetErrorMessage().IsEmpty());
}

TEST_F(AbortTest, CloseRacingWithOpenLeavesNoHandleOpen)
{
    api.blockSend = false;
    // The abort may land before, during or after GetResponse, and many rounds give different
    // interleavings a chance.
    for (int round = 0; round < 200; ++round) {
        api.closed.clear();
        api.calls.clear();
        Request request(L"http://example.test/", nullptr);
        std::thread closer([&] { request.Abort(); });
        Response response = request.GetResponse();
        closer.join();
        // Whatever the interleaving, no handle is made after the abort is seen, and each one made
        // is closed exactly once by the end.
        request = Request(L"http://example.test/", nullptr);
        response = Response();
        // Builds the expected closes from the calls that were made. They are listed in ascending
        // handle order, 0x10, 0x20, 0x30, to match the sorted list. If the abort stops the work
        // after InternetConnect, both lists must be {0x10, 0x20}; a handle closed twice would make
        // closed longer.
        std::vector<HINTERNET> opened;
        for (const auto& [call, handle] : {std::pair{"InternetOpen", NyxTest::kSession},
                                           {"InternetConnect", NyxTest::kConnect},
                                           {"HttpOpenRequest", NyxTest::kRequest}})
            if (std::find(api.calls.begin(), api.calls.end(), call) != api.calls.end())
                opened.push_back(handle);
        std::sort(api.closed.begin(), api.closed.end());
        ASSERT_EQ(api.closed, opened);
    }
}

namespace {

// Runs an action just before the named platform call, as another thread's Abort landing there.
struct InterruptedPlatformAPI : NyxTest::FakePlatformAPI {
    std::string before;
    std::function<void()> action;

    void Before(const char* call)
    {
        // The action is emptied before it runs, so it fires once even if the same platform call
        // comes again.
        if (action && before == call)
            std::exchange(action, nullptr)();
    }
    HINTERNET InternetConnect(HINTERNET session, LPCWSTR server, INTERNET_PORT port, LPCWSTR user,
                              LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context) override
    {
        Before("InternetConnect");
        // The call still goes through after the action, so it returns a handle made after the
        // abort, which the client then has to close itself.
        return FakePlatformAPI::InternetConnect(session, server, port, user, password, service, flags,
                                                context);
    }
    HINTERNET HttpOpenRequest(HINTERNET handle, LPCWSTR verb, LPCWSTR object, LPCWSTR version,
                              LPCWSTR referrer, LPCWSTR* accept, DWORD flags, DWORD_PTR context) override
    {
        Before("HttpOpenRequest");
        return FakePlatformAPI::HttpOpenRequest(handle, verb, object, version, referrer, accept, flags,
                                                context);
    }
    DWORD InternetErrorDlg(HWND parent, HINTERNET request, DWORD error, DWORD flags, LPVOID* data) override
    {
        Before("InternetErrorDlg");
        return FakePlatformAPI::InternetErrorDlg(parent, request, error, flags, data);
    }
};

} // namespace

TEST(AbortInEveryPhase, GetResponseFailsAsCancelledAndNothingMoreGoesOut)
{
    using Calls = std::vector<std::string>;
    const std::string open = "InternetOpen", connect = "InternetConnect", request = "HttpOpenRequest",
                      send = "HttpSendRequest", dialog = "InternetErrorDlg", close = "InternetCloseHandle";
    const HINTERNET session = NyxTest::kSession, connection = NyxTest::kConnect, handle = NyxTest::kRequest;
    struct Case {
        const char* phase;
        const char* before; // the platform call the abort lands in, before it does its work
        int pieceAborting;  // the body piece whose progress call aborts; -1 for none
        Calls calls;
        std::vector<HINTERNET> closed;
    };
    // The expected calls show who closes what. While connecting, the abort closes the session;
    // then InternetConnect is recorded and returns a connection, and the second close is for that.
    // In the two phases where a piece is offered all three handles exist, and HttpSendRequest must
    // not appear.
    const Case cases[] = {
        {"before GetResponse", "", -1, {}, {}},
        {"while connecting", "InternetConnect", -1, {open, close, connect, close}, {session, connection}},
        {"while opening the request",
         "HttpOpenRequest",
         -1,
         {open, connect, close, close, request, close},
         {connection, session, handle}},
        {"while the first piece is offered",
         "",
         0,
         {open, connect, request, close, close, close},
         {handle, connection, session}},
        {"while the last piece is offered",
         "",
         2,
         {open, connect, request, close, close, close},
         {handle, connection, session}},
        // The dialog asks for another round, and still the aborted request does not go again.
        {"while the error dialog is up",
         "InternetErrorDlg",
         -1,
         {open, connect, request, send, close, close, close, dialog},
         {handle, connection, session}},
    };
    const std::string body(3000, 'a'); // pieces of 1024, 1024 and 952 bytes
    for (const Case& c : cases) {
        InterruptedPlatformAPI api;
        NyxTest::ScopedPlatformAPI installed(&api);
        // Only the dialog case gets as far as a send. It fails with the password error and the
        // dialog answers "retry", yet the expected calls hold a single send.
        api.sendErrors = {ERROR_INTERNET_INCORRECT_PASSWORD};
        api.dialogAnswers = {ERROR_INTERNET_FORCE_RETRY};
        Request upload(L"http://example.test/", L"POST");
        upload.SetRequestBody(body.data(), body.size());
        // Joining at once means the abort is complete before the interrupted call goes on, which
        // makes the order of calls exact. It also means Abort must not wait for the thread that is
        // driving the request, or neither would move again.
        const auto abortFromAnotherThread = [&] { std::thread([&] { upload.Abort(); }).join(); };
        int piece = 0;
        upload.SetRequestProgressCallback([&](uint64_t, uint64_t) {
            if (piece++ == c.pieceAborting)
                abortFromAnotherThread();
            // Returning true accepts the piece, so what stops the upload is the abort and not a
            // declined piece.
            return true;
        });
        api.before = c.before;
        // Set in every case, but it fires only where before names a call; the empty text matches
        // none.
        api.action = abortFromAnotherThread;
        // Picks out the first case alone: no call and no piece to land in, so the abort comes
        // before any platform call.
        if (*c.before == '\0' && c.pieceAborting < 0)
            upload.Abort();

        Response response = upload.GetResponse();
        EXPECT_EQ(api.calls, c.calls) << c.phase;
        EXPECT_EQ(api.closed, c.closed) << c.phase;
        EXPECT_TRUE(response.IsFailed()) << c.phase;
        EXPECT_EQ(response.GetErrorCode(), static_cast<uint32_t>(ERROR_INTERNET_OPERATION_CANCELLED))
            << c.phase;
        EXPECT_EQ(response.GetErrorMessage(),
                  SystemIO::Error::GetMessageW(ERROR_INTERNET_OPERATION_CANCELLED, L"WININET.DLL", 0x0400))
            << c.phase;
        // An aborted request stays unusable, so asking again gives no usable response either.
        EXPECT_FALSE(upload.GetResponse()) << c.phase;
    }
}
