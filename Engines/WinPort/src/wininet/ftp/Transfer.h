#pragma once
// One file transfer on a session's data connection. Read fills the whole buffer unless the file
// ends; Finish closes the data connection and reads the server's final word. Cancel may come from
// any thread and ends a blocked Read or Write.
//
// Small pieces go through a buffer of 64 KiB each way (callers move files in pieces of about 4 KiB,
// and a system call per piece would cost more than the network); large ones bypass it. Buffered
// upload bytes are sent at the latest by Finish.
#include "Reply.h"
#include "Socket.h"

#include <vector>

namespace WinPort::Ftp {

class Session;

class Transfer {
  public:
    Transfer(Session& session, bool upload) : session(session), upload(upload) {}
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    bool IsUpload() const { return upload; }
    Error Read(void* buffer, size_t size, size_t& received);
    Error Write(const void* data, size_t size);
    // Completes the transfer. A download closed before its end is an abort: the server's answer to
    // it is read but not judged.
    Error Finish();
    void Cancel() { cancel.Set(); }
    // The server's final word on the transfer, once it came (with the start, at a download's end,
    // or in Finish).
    const Reply* FinalReply() const { return replied ? &final : nullptr; }

  private:
    friend class Session;
    Wait DataWait(bool sending) const;
    Error Flush();

    Session& session;
    const bool upload;
    PollEvent cancel;
    Socket data;
    Socket listener;      // active mode, until the server has connected
    bool active = false;  // started: the session waits for its final reply
    bool atEnd = false;   // the download's data has ended
    bool replied = false; // the final reply came with the start (no preliminary reply)
    Reply final;
    std::vector<char> buffer; // a download's bytes received but not yet read, or an upload's not yet sent
    size_t first = 0;         // where a download's unread bytes start in the buffer
    size_t filled = 0;        // where the buffered bytes end
};

} // namespace WinPort::Ftp
