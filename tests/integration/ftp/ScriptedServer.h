#pragma once
// A stand-in FTP server that follows a script, for what real servers will not do on demand:
// silence, garbage, replies that never end, a data connection that stalls. It serves one control
// connection on its own thread; the script reads the client's lines and writes raw replies.
#include "LoopbackSocket.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace NyxTest {

class ScriptedPeer {
  public:
    explicit ScriptedPeer(Loopback::Socket control) : control(control) {}
    ~ScriptedPeer();
    // Writes the text as it stands (the script adds the CR LF).
    void Send(const std::string& text);
    // The client's next line without CR LF; "" once it has closed or after 10 s.
    std::string ReadLine();
    // A passive-mode data port: listens and answers the client's EPSV with it.
    void OfferPassiveData();
    // Waits for the client's data connection; false when none came.
    bool AcceptData();
    void SendData(const std::string& bytes);
    // Active mode: connects to the address of the client's EPRT or PORT line; false when the line
    // names none or nobody listens there.
    bool ConnectActiveData(const std::string& line);
    // Everything the client sends on the data connection until it closes it (or 10 s pass).
    std::string ReceiveData();
    // At least `count` bytes of the data connection, or fewer when it ends first.
    std::string ReceiveSomeData(size_t count);
    void CloseData();
    // Closes the control connection alone (a data connection stays as it is).
    void CloseControl();
    // Blocks until the client closes the control connection (or 10 s pass).
    void WaitForClose();

  private:
    Loopback::Socket control;
    Loopback::Socket dataListener = Loopback::kNone;
    Loopback::Socket data = Loopback::kNone;
    std::atomic<bool> never{false}; // the data listener's wait is ended by its time alone
    std::string pending;
};

class ScriptedServer {
  public:
    explicit ScriptedServer(std::function<void(ScriptedPeer&)> script);
    // Serves up to `connections` control connections at once, each on a thread of its own; the
    // script is told which connection it serves (0 for the first accepted).
    ScriptedServer(std::function<void(ScriptedPeer&, int connection)> script, int connections);
    ~ScriptedServer();
    int Port() const { return port; }

  private:
    Loopback::Socket listener = Loopback::kNone;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread worker;
    std::vector<std::thread> served;
};

// A script that greets and logs in any user, answers TYPE, and leaves the rest to `then`, starting
// with the first other line the client sent.
using ScriptAfterLogin = std::function<void(ScriptedPeer&, const std::string& line)>;
std::function<void(ScriptedPeer&)> AfterLogin(ScriptAfterLogin then);

} // namespace NyxTest
