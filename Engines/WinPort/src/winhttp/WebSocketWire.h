#pragma once
// Who writes to a plain WebSocket connection, and when. A sending caller puts its frame straight
// onto the socket from its own thread when nothing else is being written to it (no handler runs
// for it); the stream's own writes (pongs, close frames) and the rest of a frame the socket did not
// take at once go from the engine's handlers. Frames never interleave: while one is on
// its way the others wait. Once the connection is closing or closed no caller touches the socket
// again, so a socket number the system has given to something else is never written to. That
// holds only while every close of the socket passes through the engine, which shuts the wire
// first: the stream's own time-outs and its cancellation inside the close operation would close it
// behind our back, so the engine uses neither.
#include <cstddef>
#include <mutex>

namespace boost::asio {
class io_context;
}

namespace WinPort::WinHttp {

class Wire {
  public:
    enum class Outcome {
        Sent,   // the whole frame is on the socket
        Handed, // the socket took `sent` bytes (perhaps none): the wire is held for the rest,
                // which a handler writes before it releases the wire
        Busy,   // another write is on the wire: nothing was sent
        Shut,   // the connection is closing or closed: nothing was sent
        Failed, // the socket refused the frame (`error`, an errno value)
    };
    struct Result {
        Outcome outcome = Outcome::Shut;
        size_t sent = 0;
        int error = 0;
    };

    // `context`: the one whose handlers alone may claim the wire and write the stream's own frames.
    explicit Wire(boost::asio::io_context& context) : io(context) {}

    // A handler, once the upgrade has succeeded: the socket that callers may write to.
    void Attach(int socket);
    // Any thread: one non-blocking send of the whole frame, never waiting for the socket.
    Result TrySend(const void* frame, size_t size);
    // No caller writes to the socket from now on (before it is closed, or as the stream closes).
    void Shut();

    // Handlers of the context (the thread running it) from here on.

    // The wire for the rest of a frame of ours (Handed) unless another write holds it (Busy) or it
    // is shut.
    Outcome Claim();
    // The frame of ours is through.
    void Release();
    // Around each of the stream's own writes: false while a frame of ours holds the wire. The
    // stream writes a frame in several writes when the socket takes it in parts; a caller's frame
    // waits until the count drops to zero, which the stream's writes of one frame never let it do
    // between them.
    bool BeginStreamWrite();
    void EndStreamWrite();

  private:
    boost::asio::io_context& io;
    std::mutex mutex;
    int socket = -1;
    bool shut = false;
    bool ours = false; // the rest of a frame of ours is being written by a handler
    int streamWrites = 0;
};

} // namespace WinPort::WinHttp
