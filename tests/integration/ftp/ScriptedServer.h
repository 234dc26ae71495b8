#pragma once
// A stand-in FTP server that follows a script, for what real servers will not do on demand:
// silence, garbage, replies that never end, a data connection that stalls. It serves one control
// connection on its own thread; the script reads the client's lines and writes raw replies.
#include <functional>
#include <string>
#include <thread>

namespace NyxTest {

class ScriptedPeer {
  public:
    explicit ScriptedPeer(int control) : control(control) {}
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
    void CloseData();
    // Blocks until the client closes the control connection (or 10 s pass).
    void WaitForClose();

  private:
    int control;
    int dataListener = -1;
    int data = -1;
    std::string pending;
};

class ScriptedServer {
  public:
    explicit ScriptedServer(std::function<void(ScriptedPeer&)> script);
    ~ScriptedServer();
    int Port() const { return port; }

  private:
    int listener = -1;
    int port = 0;
    std::thread worker;
};

// A script that greets and logs in any user, answers TYPE, and leaves the rest to `then`, starting
// with the first other line the client sent.
using ScriptAfterLogin = std::function<void(ScriptedPeer&, const std::string& line)>;
std::function<void(ScriptedPeer&)> AfterLogin(ScriptAfterLogin then);

} // namespace NyxTest
