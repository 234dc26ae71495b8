#pragma once
// The control connection: commands out, replies in, each step reported to the sink. Any failure
// that can leave client and server out of step (a time-out, a broken or invalid reply) closes the
// connection, so a later command fails cleanly instead of reading someone else's answer.
#include "Reply.h"
#include "Socket.h"
#include "Steps.h"

#include <string>

namespace WinPort::Ftp {

class ControlChannel {
  public:
    ControlChannel(const PollEvent& cancel, StepSink sink) : cancel(cancel), sink(std::move(sink)) {}

    void SetTimeouts(const Timeouts& t) { timeouts = t; }
    const Timeouts& GetTimeouts() const { return timeouts; }

    Error Open(const std::string& host, uint16_t port);
    bool IsOpen() const { return socket.IsOpen(); }
    // Sends one command line; the CR LF is added here. The text must hold no CR, LF or NUL.
    Error Send(std::string_view command);
    // `alsoCancel`, when given, ends the wait as the connection's own cancel event does.
    Error Receive(Reply& reply, const PollEvent* alsoCancel = nullptr);
    Error Command(std::string_view command, Reply& reply);
    // Closes without a word to the server (after QUIT, or when the connection is unusable).
    void Close();

    const Address& LocalAddress() const { return local; }
    const Address& PeerAddress() const { return peer; }
    // What a wait on this connection may take, for receiving or for sending.
    Wait ReceiveWait() const { return Wait{timeouts.receive, {&cancel, nullptr}}; }
    Wait SendWait() const { return Wait{timeouts.send, {&cancel, nullptr}}; }

  private:
    Error ReadLine(std::string& line, size_t& bytes, const Wait& wait);
    Error Fail(Error e);
    void Report(Step step, std::string_view text = {}, uint32_t bytes = 0) const;

    const PollEvent& cancel;
    StepSink sink;
    Timeouts timeouts;
    Socket socket;
    Address local;
    Address peer;
    std::string input; // received bytes not yet taken as lines
    ReplyParser parser;
};

} // namespace WinPort::Ftp
