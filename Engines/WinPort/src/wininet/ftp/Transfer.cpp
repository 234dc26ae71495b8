#include "Transfer.h"
#include "Session.h"

#include <algorithm>

namespace WinPort::Ftp {

namespace {
// An aborted download's final reply is read only this long, so a close stays prompt.
constexpr std::chrono::milliseconds AbortReplyWait{3000};
} // namespace

Transfer::~Transfer()
{
    if (active)
        Finish();
}

Wait Transfer::DataWait(bool sending) const
{
    const Timeouts& t = session.control.GetTimeouts();
    return Wait{sending ? t.dataSend : t.dataReceive, {&session.cancel, &cancel}};
}

Error Transfer::Read(void* buffer, size_t size, size_t& received)
{
    received = 0;
    if (!active || upload)
        return Error::NotConnected;
    char* into = static_cast<char*>(buffer);
    const Wait wait = DataWait(false);
    while (received < size && !atEnd) {
        if (replied && !data.IsOpen()) {
            atEnd = true;
            break;
        }
        size_t got = 0;
        if (Error e = data.Receive(into + received, size - received, got, wait); e != Error::None)
            return e;
        atEnd = got == 0;
        received += got;
    }
    return Error::None;
}

Error Transfer::Write(const void* bytes, size_t size)
{
    if (!active || !upload || !data.IsOpen())
        return Error::NotConnected;
    return data.Send(bytes, size, DataWait(true));
}

Error Transfer::Finish()
{
    if (!active)
        return Error::NotConnected;
    active = false;
    const bool complete = upload || atEnd;
    // Closing the data connection ends an upload's file (and aborts a download not read to its
    // end).
    data.Close();
    listener.Close();
    session.current = nullptr;
    if (!replied) {
        ControlChannel& control = session.control;
        const Timeouts saved = control.GetTimeouts();
        if (!complete) {
            Timeouts brief = saved;
            brief.receive = std::min(saved.receive, AbortReplyWait);
            control.SetTimeouts(brief);
        }
        Error e = control.Receive(final);
        control.SetTimeouts(saved);
        if (e != Error::None)
            return e;
        session.Remember(final);
    }
    if (!complete)
        return Error::None;
    return final.IsSuccess() ? Error::None : Error::Refused;
}

} // namespace WinPort::Ftp
