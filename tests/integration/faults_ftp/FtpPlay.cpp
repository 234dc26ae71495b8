/*
 * Plays the server's side of FTP control connections: each line is split into verb and argument,
 * logged, and then refused, answered or turned into a data transfer. The log, the uploads, the
 * pending refusals and the transfer count belong to the whole play, so what one login uses up is
 * gone for the next. A mutex guards them, as a test may read while a connection is served. The
 * data address belongs to one connection, and the client has to send it before STOR or RETR.
 */
#include "FtpPlay.h"

#include <algorithm>
#include <cctype>

namespace NyxTest {

FtpPlay::FtpPlay(FtpPlayScript s, int connections) : script(std::move(s))
{
    // Created last, when the script is in place, because the callback uses this object. The server
    // is also the last member declared, so it is destroyed before the state that Serve works on.
    server = std::make_unique<ScriptedServer>([this](ScriptedPeer& peer, int) { Serve(peer); }, connections);
}

// Returns a copy taken under the lock, so the caller can walk it while further commands arrive.
std::vector<std::string> FtpPlay::Commands()
{
    std::lock_guard lock(guard);
    return commands;
}

std::map<std::string, std::string> FtpPlay::Stored()
{
    std::lock_guard lock(guard);
    return stored;
}

int FtpPlay::Count(const std::string& verb)
{
    std::lock_guard lock(guard);
    return static_cast<int>(std::count_if(commands.begin(), commands.end(), [&](const std::string& c) {
        // The verb has to match as a whole word: "CWD" counts "CWD" and "CWD /", but not "CWDX".
        // Case matters, since the log keeps lines as the client sent them.
        return c.compare(0, verb.size(), verb) == 0 && (c.size() == verb.size() || c[verb.size()] == ' ');
    }));
}

bool FtpPlay::TakeRefusal(const std::string& verb)
{
    std::lock_guard lock(guard);
    // Erasing tests and uses up the refusal in one step: the first call for a verb gives true,
    // later ones false.
    return script.refuse.erase(verb) != 0;
}

bool FtpPlay::TakeFault()
{
    std::lock_guard lock(guard);
    // Each call counts one transfer, so Serve calls this once per transfer. With `nth` 3 the calls
    // give false, false, true, and then false for good.
    return ++transfers == script.nth && script.fault != TransferFault::None;
}

void FtpPlay::Serve(ScriptedPeer& peer)
{
    peer.Send("220 play\r\n");
    std::string dataAddress; // the client's latest EPRT or PORT line
    // An empty line ends the connection's loop.
    for (std::string line = peer.ReadLine(); !line.empty(); line = peer.ReadLine()) {
        const size_t space = line.find(' ');
        std::string verb = line.substr(0, space);
        std::transform(verb.begin(), verb.end(), verb.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        {
            std::lock_guard lock(guard);
            commands.push_back(verb == "PASS" ? "PASS ***" : line);
        }
        // Comes after the logging, so refused commands are counted too, and before the verbs, so a
        // refused QUIT leaves the connection open.
        if (TakeRefusal(verb)) {
            peer.Send(script.refusal + "\r\n");
            continue;
        }
        if (verb == "USER") {
            peer.Send("331 password please\r\n");
        } else if (verb == "PASS") {
            peer.Send("230 in\r\n");
        } else if (verb == "PWD") {
            peer.Send("257 \"/\" is the current directory\r\n");
        } else if (verb == "MKD") {
            peer.Send("257 \"" + argument + "\" created\r\n");
        } else if (verb == "CWD" || verb == "TYPE") {
            peer.Send("200 fine\r\n");
        } else if (verb == "EPRT" || verb == "PORT") {
            dataAddress = line;
            peer.Send("200 data address taken\r\n");
        } else if (verb == "SIZE") {
            // Only the name after the last slash is looked up, so "/f.bin" finds "f.bin". Without
            // a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole argument.
            const auto file = script.files.find(argument.substr(argument.rfind('/') + 1));
            peer.Send(file == script.files.end() ? "550 no such file\r\n"
                                                 : "213 " + std::to_string(file->second.size()) + "\r\n");
        } else if (verb == "QUIT") {
            peer.Send("221 bye\r\n");
            return;
        } else if (verb == "STOR" || verb == "RETR") {
            // Unlike SIZE, RETR needs the exact key: "/f.bin" and "f.bin" are two files here.
            const auto file = script.files.find(argument);
            if (verb == "RETR" && file == script.files.end()) {
                peer.Send("550 no such file\r\n");
                continue;
            }
            // Refused commands and downloads of unknown files never get here, so they do not count
            // towards `nth`.
            const TransferFault fault = TakeFault() ? script.fault : TransferFault::None;
            if (fault == TransferFault::Silence) {
                peer.WaitForClose();
                return;
            }
            peer.Send("150 here we go\r\n");
            if (fault == TransferFault::NoDataConnection) {
                peer.WaitForClose();
                return;
            }
            if (!peer.ConnectActiveData(dataAddress)) {
                peer.Send("425 cannot open the data connection\r\n");
                continue;
            }
            if (fault == TransferFault::StallData) {
                peer.WaitForClose();
                return;
            }
            if (verb == "STOR") {
                // The bytes are received before the lock is taken, so a slow upload does not block
                // a test that reads the log. A second upload of the same name replaces the first.
                auto keep = [&](const std::string& bytes) {
                    std::lock_guard lock(guard);
                    stored[argument] = bytes;
                };
                switch (fault) {
                case TransferFault::CloseAll:
                    keep(peer.ReceiveSomeData(64 << 10));
                    return; // the peer closes both connections
                case TransferFault::CloseControl:
                    peer.CloseControl();
                    keep(peer.ReceiveData());
                    return;
                default:
                    break;
                }
                keep(peer.ReceiveData());
                peer.CloseData();
            } else {
                const std::string& bytes = file->second;
                switch (fault) {
                case TransferFault::CloseAll:
                    // Rounded down: of 50001 bytes, 25000 are sent.
                    peer.SendData(bytes.substr(0, bytes.size() / 2));
                    return;
                case TransferFault::CloseControl:
                    peer.CloseControl();
                    peer.SendData(bytes);
                    peer.CloseData();
                    return;
                case TransferFault::AbortAfterHalf:
                    peer.SendData(bytes.substr(0, bytes.size() / 2));
                    peer.CloseData();
                    peer.Send("426 transfer aborted\r\n");
                    // The control connection stays up after the 426, so the client can go on with
                    // its next command here.
                    continue;
                default:
                    break;
                }
                peer.SendData(bytes);
                // In stream mode the close of the data connection marks the end of the file, so it
                // has to come before the final reply.
                peer.CloseData();
            }
            if (fault == TransferFault::NoFinalReply) {
                peer.WaitForClose();
                return;
            }
            peer.Send(fault == TransferFault::FailAfterData ? "552 no space left for it\r\n"
                                                            : "226 transfer complete\r\n");
        } else {
            peer.Send("502 not here\r\n");
        }
    }
}

} // namespace NyxTest

