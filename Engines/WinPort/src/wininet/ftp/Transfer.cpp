#include "Transfer.h"
#include "Session.h"

namespace WinPort::Ftp {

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
    // A cancelled transfer, and a download closed before its end, are aborts.
    const bool complete = !cancel.IsSet() && (upload || atEnd);
    // Closing the data connection ends an upload's file (and aborts anything else).
    data.Close();
    listener.Close();
    session.current = nullptr;
    if (replied)
        return complete && !final.IsSuccess() ? Error::Refused : Error::None;
    if (!complete) {
        // The server's answer to an abort is not worth a wait here: the next command reads it.
        ++session.owedReplies;
        return Error::None;
    }
    if (Error e = session.control.Receive(final); e != Error::None)
        return e;
    session.Remember(final);
    return final.IsSuccess() ? Error::None : Error::Refused;
}

} // namespace WinPort::Ftp
