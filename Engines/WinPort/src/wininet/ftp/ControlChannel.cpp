/*
 * Runs the command and reply exchange of an FTP control connection over one socket. Open resolves
 * the name and tries its addresses in turn, Send writes a line, and Receive feeds lines from
 * ReadLine to the parser until a reply is complete. Bytes past the current line wait in `input`
 * for the next read. Socket and reply errors go through Fail, which closes the socket, so a new
 * Open is needed before further commands.
 */
#include "ControlChannel.h"
#include "Resolver.h"

namespace WinPort::Ftp {

namespace {

bool SafeToSend(std::string_view text)
{
    // The explicit length 3 brings the NUL into the set; taken as a C string, the literal would
    // end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos;
}

} // namespace

void ControlChannel::Report(Step step, std::string_view text, uint32_t bytes) const
{
    if (sink)
        sink(step, text, bytes);
}

Error ControlChannel::Open(const std::string& host, uint16_t port)
{
    Close();
    // Bytes left from an earlier connection must not be read as answers on the new one.
    input.clear();
    parser.Take();
    const Wait wait{timeouts.connect, {&cancel, nullptr}};
    Report(Step::ResolvingName, host);
    std::vector<Address> addresses;
    if (Error e = Resolve(host, port, wait, addresses); e != Error::None)
        return e;
    // front() relies on Resolve giving at least one address whenever it succeeds.
    Report(Step::NameResolved, addresses.front().Text());
    Error last = Error::CannotConnect;
    for (const Address& address : addresses) {
        const std::string text = address.Text();
        Report(Step::Connecting, text);
        last = Socket::Connect(address, wait, socket);
        if (last == Error::None) {
            local = socket.LocalAddress();
            peer = socket.PeerAddress();
            Report(Step::Connected, text);
            return Error::None;
        }
        // Other errors move on to the next address; a cancel or time-out ends the whole attempt.
        if (last == Error::Cancelled || last == Error::Timeout)
            break;
    }
    return last;
}

Error ControlChannel::Fail(Error e)
{
    socket.Close();
    return e;
}

Error ControlChannel::Send(std::string_view command)
{
    // Refused before anything is written, so the connection stays open and in step, unlike after a
    // failed send.
    if (!SafeToSend(command))
        return Error::InvalidName;
    if (!socket.IsOpen())
        return Error::NotConnected;
    std::string line(command);
    line += "\r\n";
    Report(Step::SendingRequest);
    if (Error e = socket.Send(line.data(), line.size(), SendWait()); e != Error::None)
        return Fail(e);
    Report(Step::RequestSent, {}, static_cast<uint32_t>(line.size()));
    return Error::None;
}

Error ControlChannel::ReadLine(std::string& line, size_t& bytes, const Wait& wait)
{
    for (;;) {
        size_t end = input.find('\n');
        if (end != input.npos) {
            // Counts the line end too: "220 Hi" with CR LF adds 8 bytes but gives a line of 6. A
            // bare LF is also accepted.
            bytes += end + 1;
            size_t length = end > 0 && input[end - 1] == '\r' ? end - 1 : end;
            line.assign(input, 0, length);
            input.erase(0, end + 1);
            return Error::None;
        }
        // Reached only while no line feed is buffered, so a server that never ends its line cannot
        // make `input` grow without limit.
        if (input.size() > ReplyParser::MaxLine)
            return Error::InvalidResponse;
        char buffer[4096];
        size_t got = 0;
        if (Error e = socket.Receive(buffer, sizeof buffer, got, wait); e != Error::None)
            return e;
        if (got == 0)
            return Error::ConnectionAborted;
        input.append(buffer, got);
    }
}

Error ControlChannel::Receive(Reply& reply, const PollEvent* alsoCancel)
{
    const Wait wait{timeouts.receive, {&cancel, alsoCancel}};
    if (!socket.IsOpen())
        return Error::NotConnected;
    Report(Step::ReceivingResponse);
    size_t bytes = 0;
    // One wait setting and one byte count serve all the lines of a multi-line reply.
    std::string line;
    for (bool complete = false; !complete;) {
        if (Error e = ReadLine(line, bytes, wait); e != Error::None)
            return Fail(e);
        if (Error e = parser.Add(line, complete); e != Error::None)
            return Fail(e);
    }
    reply = parser.Take();
    Report(Step::ResponseReceived, {}, static_cast<uint32_t>(bytes));
    return Error::None;
}

Error ControlChannel::Command(std::string_view command, Reply& reply)
{
    if (Error e = Send(command); e != Error::None)
        return e;
    return Receive(reply);
}

void ControlChannel::Close()
{
    if (!socket.IsOpen())
        return;
    Report(Step::ClosingConnection);
    socket.Close();
    Report(Step::ConnectionClosed);
}

} // namespace WinPort::Ftp
