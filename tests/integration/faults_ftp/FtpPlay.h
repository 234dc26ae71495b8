#pragma once
// A small FTP server on the scripted peer for the fault cases: it logs in, answers what the
// library's transfers send (PWD, MKD, TYPE, EPRT/PORT, STOR, RETR, QUIT) over active-mode data
// connections, keeps what was uploaded, and misbehaves once in the way a case asks.
#include "ScriptedServer.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace NyxTest {

// What the server does instead of completing a transfer (the first STOR or RETR it is asked for,
// or the `nth` one).
enum class TransferFault {
    None,
    Silence,          // no answer to the STOR/RETR at all
    NoDataConnection, // 150, but it never connects for the data
    StallData,        // 150 and the data connection, then neither reads nor writes
    CloseAll,         // 150, some data, then both connections closed
    CloseControl,     // 150, then the control connection closed; the data keeps flowing
    AbortAfterHalf,   // a download: half the data, the data connection closed, then 426
    FailAfterData,    // an upload: all the data read, then 552 instead of 226
    NoFinalReply,     // all the data, then silence on the control connection
};

struct FtpPlayScript {
    // Verbs answered with `refusal` the first time they come ("PORT" only after a refused EPRT).
    std::set<std::string> refuse;
    std::string refusal = "550 refused by the script";
    TransferFault fault = TransferFault::None;
    int nth = 1; // which transfer command (STOR or RETR, counted from 1) the fault hits
    // Downloads: what RETR sends.
    std::map<std::string, std::string> files;
};

class FtpPlay {
  public:
    // Serves up to `connections` control connections; the first is the session's, later ones are
    // new logins (the next transfer after a closed connection, the size query of a download).
    explicit FtpPlay(FtpPlayScript script, int connections = 8);
    int Port() const { return server->Port(); }

    // What arrived so far: the commands of every connection in order ("PASS ***"), and the
    // uploads by name (a broken one holds what came before the break).
    std::vector<std::string> Commands();
    std::map<std::string, std::string> Stored();
    int Count(const std::string& verb);

  private:
    void Serve(ScriptedPeer& peer);
    bool TakeRefusal(const std::string& verb);
    bool TakeFault();

    FtpPlayScript script;
    std::mutex guard; // everything below, and the script's one-shot refusals
    std::vector<std::string> commands;
    std::map<std::string, std::string> stored;
    int transfers = 0;
    std::unique_ptr<ScriptedServer> server;
};

} // namespace NyxTest
