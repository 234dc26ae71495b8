/*
 * Gives one thread at a time the use of a shared FTP session and turns its steps into WinINet
 * status notifications. A Call waits in Enter until `busy` is clear, runs its session commands,
 * records the outcome through Finish, and gives the connection up in its destructor. Closing work
 * goes through RunWhenIdle, which runs it at once on a free connection or queues it for the holder
 * to run in Leave. `gate` is not held while calls or closing work run; `busy` keeps others out.
 */
#include "FtpConnectionHandle.h"
#include "FtpErrors.h"
#include "FtpNames.h"

namespace WinPort::Internet {

namespace {

std::chrono::milliseconds Milliseconds(DWORD value)
{
    return std::chrono::milliseconds(value);
}

} // namespace

FtpConnectionHandle::FtpConnectionHandle(HandlePtr parent, DWORD flags, DWORD_PTR context)
    : InternetHandle(INTERNET_HANDLE_TYPE_CONNECT_FTP, std::move(parent), context),
      session(
          [this](Ftp::Step step, std::string_view text, uint32_t bytes) { ReportStep(step, text, bytes); })
{
    session.SetPassive((flags & INTERNET_FLAG_PASSIVE) != 0);
}

void FtpConnectionHandle::ReportStep(Ftp::Step step, std::string_view text, uint32_t bytes) const
{
    // `reportOn` is null during closing work, which is what keeps that work silent.
    if (!reportOn || !reportOn->HasStatusCallback())
        return;
    // The platform's notification for each step, and what its information is: the host name as
    // wide text, addresses as 8-bit text, byte counts as a DWORD.
    enum class Info { None, WideText, NarrowText, Number };
    static constexpr struct {
        DWORD status;
        Info info;
    } notifications[] = {
        {INTERNET_STATUS_RESOLVING_NAME, Info::WideText},
        {INTERNET_STATUS_NAME_RESOLVED, Info::NarrowText},
        {INTERNET_STATUS_CONNECTING_TO_SERVER, Info::NarrowText},
        {INTERNET_STATUS_CONNECTED_TO_SERVER, Info::NarrowText},
        {INTERNET_STATUS_SENDING_REQUEST, Info::None},
        {INTERNET_STATUS_REQUEST_SENT, Info::Number},
        {INTERNET_STATUS_RECEIVING_RESPONSE, Info::None},
        {INTERNET_STATUS_RESPONSE_RECEIVED, Info::Number},
        {INTERNET_STATUS_CLOSING_CONNECTION, Info::None},
        {INTERNET_STATUS_CONNECTION_CLOSED, Info::None},
    };
    // The table is indexed by the step's value, so its rows must keep the order of Ftp::Step.
    const auto& n = notifications[static_cast<size_t>(step)];
    switch (n.info) {
    case Info::None:
        reportOn->ReportStatus(n.status);
        break;
    case Info::WideText:
        reportOn->ReportWideText(n.status, Ftp::FromWireText(text));
        break;
    case Info::NarrowText:
        reportOn->ReportNarrowText(n.status, std::string(text));
        break;
    case Info::Number:
        reportOn->ReportNumber(n.status, bytes);
        break;
    }
}

// Run on every successful Enter, so a changed time-out option takes effect with the next call.
void FtpConnectionHandle::ApplyTimeouts()
{
    Ftp::Timeouts t;
    t.connect = Milliseconds(Timeout(INTERNET_OPTION_CONNECT_TIMEOUT));
    t.send = Milliseconds(Timeout(INTERNET_OPTION_SEND_TIMEOUT));
    t.receive = Milliseconds(Timeout(INTERNET_OPTION_RECEIVE_TIMEOUT));
    t.dataSend = Milliseconds(Timeout(INTERNET_OPTION_DATA_SEND_TIMEOUT));
    t.dataReceive = Milliseconds(Timeout(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT));
    session.SetTimeouts(t);
}

bool FtpConnectionHandle::Enter(const InternetHandle& on)
{
    if (on.IsClosed()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    std::unique_lock lock(gate);
    idle.wait(lock, [this] { return !busy; });
    // A close that came while this call waited for its turn ends it.
    if (on.IsClosed()) {
        SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
        return false;
    }
    busy = true;
    lock.unlock();
    // Set without the lock because `busy` already makes this thread the sole holder.
    reportOn = &on;
    ApplyTimeouts();
    return true;
}

void FtpConnectionHandle::Leave()
{
    // Work a close left for this call runs before the connection is given up; the caller's last
    // error stays what the call made it.
    const DWORD error = GetLastError();
    std::unique_lock lock(gate);
    reportOn = nullptr;
    // A close may queue more work while the lock is released below, since `busy` is still true;
    // the loop goes on until nothing is left.
    while (!deferred.empty()) {
        std::vector<std::function<void()>> work;
        work.swap(deferred);
        // Run unlocked, so that a close on another thread can still queue its work without
        // waiting.
        lock.unlock();
        for (auto& item : work)
            item();
        // Destroys the captured references outside the lock. They may be the last ones the work
        // held, so whoever calls Leave must keep this object alive itself.
        work.clear();
        lock.lock();
    }
    busy = false;
    lock.unlock();
    idle.notify_one();
    SetLastError(error);
}

void FtpConnectionHandle::RunWhenIdle(std::function<void()> work, const std::function<void()>& wake)
{
    {
        std::lock_guard lock(gate);
        if (busy) {
            // Queued before the wake, so the call finds the work when it reaches Leave.
            deferred.push_back(std::move(work));
            // Called with `gate` held, so the running call cannot leave and another take its place
            // before the wake. `wake` must therefore not take `gate`.
            wake();
            return;
        }
        // Claims the connection as Enter does, but leaves `reportOn` null.
        busy = true;
    }
    work();
    Leave();
}

void FtpConnectionHandle::Close()
{
    // The shared pointer keeps the handle alive until the work has run, perhaps later on another
    // thread. A free connection gets Quit alone; a busy one gets Cancel now and Quit from Leave.
    auto self = std::static_pointer_cast<FtpConnectionHandle>(shared_from_this());
    RunWhenIdle([self] { self->session.Quit(); }, [self] { self->session.Cancel(); });
}

void FtpConnectionHandle::ReportClosing() const
{
    // A connection that never logged in sends no closing notifications.
    if (!loggedIn.load(std::memory_order_acquire))
        return;
    ReportStatus(INTERNET_STATUS_CLOSING_CONNECTION);
    ReportStatus(INTERNET_STATUS_CONNECTION_CLOSED);
}

BOOL FtpConnectionHandle::Connect(const std::string& host, uint16_t port, const std::string& user,
                                  const std::string& password)
{
    Call call(*this, *this);
    if (!call.Entered())
        return FALSE;
    const Ftp::Error e = session.Connect(host, port, user, password);
    loggedIn.store(e == Ftp::Error::None, std::memory_order_release);
    return call.Finish(e);
}

FtpConnectionHandle::Call::Call(FtpConnectionHandle& connection, const InternetHandle& on)
    : connection(connection)
{
    entered = connection.Enter(on);
    // Read only after entering, as the session belongs to whichever call holds it.
    if (entered)
        repliesBefore = connection.session.ReplyCount();
}

FtpConnectionHandle::Call::~Call()
{
    // A refused call never took the connection, so leaving here would release another call's hold.
    if (entered)
        connection.Leave();
}

BOOL FtpConnectionHandle::Call::Finish(Ftp::Error error)
{
    const Ftp::Session& s = connection.session;
    // If the count has not moved, the call got no reply, and the response info is left alone
    // instead of repeating an earlier command's answer.
    if (s.ReplyCount() != repliesBefore)
        SetLastResponseInfo(static_cast<DWORD>(s.LastReply().code), Ftp::FromWireText(s.LastReply().Text()));
    if (error == Ftp::Error::None)
        return TRUE;
    return Fail(WinInetError(error));
}

} // namespace WinPort::Internet
