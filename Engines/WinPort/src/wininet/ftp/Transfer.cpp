#include "Transfer.h"
#include "Session.h"

#include <algorithm>
#include <utility>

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

namespace {
constexpr size_t BufferSize = 64 << 10;
} // namespace

Error Transfer::Read(void* into, size_t size, size_t& received)
{
    received = 0;
    if (!active || upload)
        return Error::NotConnected;
    char* out = static_cast<char*>(into);
    const Wait wait = DataWait(false);
    while (received < size) {
        if (first < filled) {
            const size_t n = std::min(size - received, filled - first);
            std::copy_n(buffer.data() + first, n, out + received);
            first += n;
            received += n;
            continue;
        }
        if (atEnd || (replied && !data.IsOpen())) {
            atEnd = true;
            break;
        }
        // Large requests are read in place; small ones through the buffer.
        const bool direct = size - received >= BufferSize;
        if (!direct && buffer.size() < BufferSize)
            buffer.resize(BufferSize);
        size_t got = 0;
        char* target = direct ? out + received : buffer.data();
        if (Error e = data.Receive(target, direct ? size - received : BufferSize, got, wait);
            e != Error::None)
            return e;
        atEnd = got == 0;
        if (direct) {
            received += got;
        } else {
            first = 0;
            filled = got;
        }
    }
    if (atEnd) {
        // The data connection also ends when the server gives up in the middle (it closes it and
        // then says 426, or just drops everything): only its final reply tells a whole file from
        // a part, so the end is reported once that reply has come and is a success. A close of the
        // file handle from another thread ends the wait for it.
        if (!replied) {
            if (Error e = session.control.Receive(final, &cancel); e != Error::None)
                return e;
            session.Remember(final);
            replied = true;
        }
        if (!final.IsSuccess())
            return Error::Refused;
    }
    return Error::None;
}

Error Transfer::Write(const void* bytes, size_t size)
{
    if (!active || !upload || !data.IsOpen())
        return Error::NotConnected;
    if (cancel.IsSet() || session.cancel.IsSet())
        return Error::Cancelled;
    if (filled + size > BufferSize)
        if (Error e = Flush(); e != Error::None)
            return e;
    if (size >= BufferSize)
        return data.Send(bytes, size, DataWait(true));
    if (buffer.size() < BufferSize)
        buffer.resize(BufferSize);
    const char* in = static_cast<const char*>(bytes);
    std::copy_n(in, size, buffer.data() + filled);
    filled += size;
    return Error::None;
}

Error Transfer::Flush()
{
    if (filled == 0)
        return Error::None;
    const size_t count = std::exchange(filled, 0);
    return data.Send(buffer.data(), count, DataWait(true));
}

Error Transfer::Finish()
{
    if (!active)
        return Error::NotConnected;
    active = false;
    // A cancelled transfer, and a download closed before its end, are aborts.
    bool complete = !cancel.IsSet() && (upload || atEnd);
    Error flushed = Error::None;
    if (complete && upload && (flushed = Flush()) != Error::None)
        complete = false;
    // Closing the data connection ends an upload's file (and aborts anything else).
    data.Close();
    listener.Close();
    session.current = nullptr;
    if (replied)
        return flushed != Error::None           ? flushed
               : complete && !final.IsSuccess() ? Error::Refused
                                                : Error::None;
    if (!complete) {
        // The server's answer to an abort is not worth a wait here: the next command reads it.
        ++session.owedReplies;
        return flushed;
    }
    if (Error e = session.control.Receive(final); e != Error::None)
        return e;
    session.Remember(final);
    replied = true;
    return final.IsSuccess() ? Error::None : Error::Refused;
}

} // namespace WinPort::Ftp
