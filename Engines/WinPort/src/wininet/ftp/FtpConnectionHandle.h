#pragma once
// The handle of an FTP connection (InternetConnectW with INTERNET_SERVICE_FTP): one logged-in
// session, shared by the file and search handles made from it.
//
// The connection belongs to one call at a time (Call), whichever handle it is made on. A close that
// comes while a call runs on another thread wakes that call (it fails with
// ERROR_INTERNET_OPERATION_CANCELLED) and leaves the rest of the closing to it, so the closer never
// waits; a close while no call runs does its work at once, politely (completing a transfer,
// saying goodbye to the server). Closing work reports no steps of its own: the connection's
// closing notifications come from ReportClosing on the closing thread.
#include "../InternetHandle.h"
#include "Session.h"

#include <condition_variable>
#include <functional>

namespace WinPort::Internet {

class FtpConnectionHandle final : public InternetHandle {
  public:
    FtpConnectionHandle(HandlePtr session, DWORD flags, DWORD_PTR context);

    // Connects and logs in; the error is set as the last error (FALSE) and the server's reply as
    // the response info.
    BOOL Connect(const std::string& host, uint16_t port, const std::string& user,
                 const std::string& password);

    // One interface call with the connection to itself; `on` is the handle it was made on (its
    // status callback and context report the call's steps).
    class Call {
      public:
        Call(FtpConnectionHandle& connection, const InternetHandle& on);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

        // False when the handle was closed (the last error says how).
        bool Entered() const { return entered; }
        Ftp::Session& Session() { return connection.session; }
        // Reports the outcome: the server's latest reply becomes the response info (if the call got
        // one) and a failure the last error. TRUE on success.
        BOOL Finish(Ftp::Error error);

      private:
        FtpConnectionHandle& connection;
        uint64_t repliesBefore = 0;
        bool entered = false;
    };

    // Runs `work` with the connection to itself: now when no call holds it, else when the call
    // that does ends, after `wake` has ended its wait.
    void RunWhenIdle(std::function<void()> work, const std::function<void()>& wake);

    // The one search a connection may have open.
    bool TryBeginFind() { return !findOpen.exchange(true, std::memory_order_acq_rel); }
    void EndFind() { findOpen.store(false, std::memory_order_release); }

    void Close() override;
    void ReportClosing() const override;

  private:
    bool Enter(const InternetHandle& on);
    void Leave();
    void ApplyTimeouts();
    void ReportStep(Ftp::Step step, std::string_view text, uint32_t bytes) const;

    Ftp::Session session;
    // Guarded by gate: whether a call or closing work holds the connection, and what waits for it.
    std::mutex gate;
    std::condition_variable idle;
    bool busy = false;
    std::vector<std::function<void()>> deferred;
    // The handle whose call holds the connection, which reports the call's steps; read and written
    // only by the thread that holds the connection.
    const InternetHandle* reportOn = nullptr;
    std::atomic<bool> findOpen{false};
    std::atomic<bool> loggedIn{false};
};

} // namespace WinPort::Internet
