#pragma once
// One FTP session: a logged-in control connection with the server's current directory, and at most
// one file transfer at a time. Used by one thread at a time; Cancel may come from any thread and
// ends whatever call is blocked, and every later one.
#include "ControlChannel.h"
#include "Listing.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WinPort::Ftp {

class Transfer;

enum class TransferType { Binary, Ascii };

class Session {
  public:
    explicit Session(StepSink sink = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void SetTimeouts(const Timeouts& timeouts) { control.SetTimeouts(timeouts); }
    // Passive: the client connects to the server for data (EPSV, then PASV). Active: the server
    // connects back to a port the client listens on at its control connection's address.
    void SetPassive(bool on) { passive = on; }

    // Connects, reads the greeting and logs in. The password goes to the server and nowhere else.
    Error Connect(const std::string& host, uint16_t port, const std::string& user,
                  const std::string& password);
    bool IsConnected() const { return control.IsOpen(); }

    Error CurrentDirectory(std::string& path);
    Error ChangeDirectory(const std::string& path);
    Error CreateDirectory(const std::string& path);
    Error FileSize(const std::string& path, uint64_t& size);
    // Starts a download (RETR) or an upload (STOR). Until the transfer finishes, other commands
    // fail with TransferInProgress.
    Error OpenRead(const std::string& path, TransferType type, std::unique_ptr<Transfer>& out);
    Error OpenWrite(const std::string& path, TransferType type, std::unique_ptr<Transfer>& out);
    // The entries a path names: a directory's contents, one file, or the matches of a wildcard
    // pattern in its last part. Nothing found is success with no entries.
    Error List(const std::string& spec, std::vector<Entry>& out);

    // Says goodbye (QUIT, a short wait for the answer) and closes.
    void Quit();
    void Cancel() { cancel.Set(); }
    bool IsCancelled() const { return cancel.IsSet(); }

    // The server's latest reply, for the caller to show, and how many replies came so far (to
    // tell whether a call got one).
    const Reply& LastReply() const { return last; }
    uint64_t ReplyCount() const { return replies; }

  private:
    friend class Transfer;

    Error Command(const std::string& command, Reply& reply);
    Error ReadOwedReplies();
    Error Login(const std::string& user, const std::string& password);
    Error SetType(TransferType type);
    // Starts a transfer; listings keep whatever type is in force.
    Error Open(const std::string& command, bool upload, std::optional<TransferType> type,
               std::unique_ptr<Transfer>& out);
    Error PrepareData(Transfer& transfer);
    Error ConnectPassive(Transfer& transfer);
    Error ListenActive(Transfer& transfer);
    Error ReadAll(const std::string& command, std::string& body);
    void Remember(const Reply& reply);
    // MLST: the facts of one path; no entry when the server gave none it could be read by.
    Error Status(const std::string& path, std::optional<Entry>& entry);

    PollEvent cancel;
    ControlChannel control;
    Reply last;
    uint64_t replies = 0;
    bool passive = false;
    char type = 0; // the TYPE in force, 0 before the first
    // What the server refused once is not asked again in this session.
    bool noExtendedPassive = false;
    bool noExtendedPort = false;
    bool noStatus = false;
    bool noMachineListing = false;
    Transfer* current = nullptr; // the transfer that holds the control connection
    int owedReplies = 0;         // final replies of aborted transfers, still to be read
};

} // namespace WinPort::Ftp
