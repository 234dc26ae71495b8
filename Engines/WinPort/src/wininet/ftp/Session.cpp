/*
 * Runs an FTP session over one control connection: login, directory commands, listings and the
 * set-up of file transfers. Requests other than the final QUIT go through Command, which refuses
 * to send during a transfer, first reads replies still owed from aborted ones and then records the
 * answer in last. Open prepares the data connection, sends the transfer command, hands out a
 * Transfer and points current at it. List builds on these steps, falls back from MLST and MLSD to
 * SIZE and LIST, and remembers what the server lacks.
 */
#include "Session.h"
#include "DataCommands.h"
#include "Transfer.h"

#include <algorithm>

namespace WinPort::Ftp {

namespace {

// The most a listing may hold: a server cannot make the client keep an endless one.
constexpr size_t MaxListing = 64u << 20;
// How long the answer to an aborted transfer may take.
constexpr std::chrono::milliseconds AbortReplyWait{3000};

// A failure reply to a command the server does not know or does not implement.
bool IsNotImplemented(const Reply& reply)
{
    return reply.code == 500 || reply.code == 502;
}

// An empty argument adds no space either: LIST for an empty directory goes out as the bare verb,
// which asks for the current directory.
std::string WithArgument(std::string_view verb, const std::string& argument)
{
    std::string command(verb);
    if (!argument.empty())
        command.append(" ").append(argument);
    return command;
}

// The path of a 257 reply: the text between the first quote and the closing one, with doubled
// quotes standing for one.
bool QuotedPath(const Reply& reply, std::string& path)
{
    const std::string& line = reply.lines.front();
    // The search starts behind the three-digit code. For example, 257 "/a""b" created gives the
    // path /a"b.
    size_t open = line.find('"', 3);
    if (open == line.npos)
        return false;
    path.clear();
    for (size_t i = open + 1; i < line.size(); ++i) {
        if (line[i] != '"') {
            path += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
            path += '"';
            ++i;
        } else {
            return true;
        }
    }
    // The line ended without a closing quote; path then holds the text read so far and must not be
    // used.
    return false;
}

std::string LastPart(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == path.npos ? path : path.substr(slash + 1);
}

} // namespace

// The class declares cancel before control, so the event exists when control is built with it and
// is destroyed after it.
Session::Session(StepSink sink) : control(cancel, std::move(sink)) {}

Session::~Session() = default;

Error Session::Command(const std::string& command, Reply& reply)
{
    if (cancel.IsSet())
        return Error::Cancelled;
    if (current)
        return Error::TransferInProgress;
    // Must come before the new command is sent, or the late answer to an abort would be taken for
    // the answer to this command.
    if (Error e = ReadOwedReplies(); e != Error::None)
        return e;
    if (Error e = control.Command(command, reply); e != Error::None)
        return e;
    Remember(reply);
    return Error::None;
}

// Reads and drops the final replies of aborted transfers. They do not pass through Remember, so
// LastReply and ReplyCount do not show them.
Error Session::ReadOwedReplies()
{
    if (owedReplies == 0)
        return Error::None;
    // The answer to an abort comes at once or not at all; a server that keeps quiet has lost step.
    const Timeouts saved = control.GetTimeouts();
    Timeouts brief = saved;
    // The minimum only shortens the wait: a caller's time-out of 1 second stays, one of 30 seconds
    // becomes 3.
    brief.receive = std::min(saved.receive, AbortReplyWait);
    control.SetTimeouts(brief);
    Error e = Error::None;
    for (; owedReplies > 0 && e == Error::None; --owedReplies) {
        Reply reply;
        e = control.Receive(reply);
    }
    owedReplies = 0;
    control.SetTimeouts(saved);
    return e;
}

void Session::Remember(const Reply& reply)
{
    last = reply;
    ++replies;
}

Error Session::Connect(const std::string& host, uint16_t port, const std::string& user,
                       const std::string& password)
{
    // poll ignores a negative descriptor, so without a working cancel event a blocked wait could
    // not be ended from another thread.
    if (cancel.Fd() < 0)
        return Error::OutOfResources;
    if (Error e = control.Open(host, port); e != Error::None)
        return e;
    Reply greeting;
    // A server that is not ready yet may send a 1xx greeting first; the loop reads on until the
    // one that decides.
    do {
        if (Error e = control.Receive(greeting); e != Error::None)
            return e;
        Remember(greeting);
    } while (greeting.IsPreliminary());
    if (!greeting.IsSuccess()) {
        control.Close();
        return Error::Refused;
    }
    if (Error e = Login(user, password); e != Error::None) {
        control.Close();
        return e;
    }
    return Error::None;
}

Error Session::Login(const std::string& user, const std::string& password)
{
    Reply reply;
    if (Error e = Command("USER " + user, reply); e != Error::None)
        return e;
    // Only 331 asks for the password. A 2xx answer to USER means the login is already complete,
    // and PASS is not sent.
    if (reply.IsIntermediate() && reply.code == 331) {
        if (Error e = Command("PASS " + password, reply); e != Error::None)
            return e;
    }
    if (reply.IsSuccess())
        return Error::None;
    // 530 is the refusal of the user or the password; 332 asks for an account, which we never have.
    if (reply.code == 530 || reply.code == 332 || reply.IsIntermediate())
        return Error::LoginFailed;
    return Error::Refused;
}

Error Session::CurrentDirectory(std::string& path)
{
    Reply reply;
    if (Error e = Command("PWD", reply); e != Error::None)
        return e;
    if (reply.code != 257)
        return Error::Refused;
    return QuotedPath(reply, path) ? Error::None : Error::InvalidResponse;
}

Error Session::ChangeDirectory(const std::string& path)
{
    Reply reply;
    if (Error e = Command("CWD " + path, reply); e != Error::None)
        return e;
    return reply.IsSuccess() ? Error::None : Error::Refused;
}

Error Session::CreateDirectory(const std::string& path)
{
    Reply reply;
    if (Error e = Command("MKD " + path, reply); e != Error::None)
        return e;
    return reply.IsSuccess() ? Error::None : Error::Refused;
}

Error Session::SetType(TransferType wanted)
{
    const char code = wanted == TransferType::Ascii ? 'A' : 'I';
    // Saves a round trip when the type is already in force. The field changes only after the
    // server agreed, so a refused TYPE is sent again next time.
    if (type == code)
        return Error::None;
    Reply reply;
    if (Error e = Command(std::string("TYPE ") + code, reply); e != Error::None)
        return e;
    if (!reply.IsSuccess())
        return Error::Refused;
    type = code;
    return Error::None;
}

Error Session::FileSize(const std::string& path, uint64_t& size)
{
    // Sizes are byte counts only in binary mode.
    if (Error e = SetType(TransferType::Binary); e != Error::None)
        return e;
    Reply reply;
    if (Error e = Command("SIZE " + path, reply); e != Error::None)
        return e;
    if (reply.code != 213)
        return Error::Refused;
    const std::string& line = reply.lines.front();
    size = 0;
    // Skips the code and the space after it: in "213 1024" the digits start at index 4.
    size_t i = 4;
    if (i >= line.size())
        return Error::InvalidResponse;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        // Tested before the multiplication, so that size * 10 + 9 still fits and the sum cannot
        // wrap. This also turns away the six largest 64-bit values.
        if (size > (UINT64_MAX - 9) / 10)
            return Error::InvalidResponse;
        size = size * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    // An index still at 4 means that no digit was read. Text after the digits is ignored.
    return i == 4 ? Error::InvalidResponse : Error::None;
}

Error Session::OpenRead(const std::string& path, TransferType kind, std::unique_ptr<Transfer>& out)
{
    return Open("RETR " + path, false, kind, out);
}

Error Session::OpenWrite(const std::string& path, TransferType kind, std::unique_ptr<Transfer>& out)
{
    return Open("STOR " + path, true, kind, out);
}

// Starts a transfer in a fixed order: TYPE, data connection set-up, transfer command. The session
// is marked busy only at the end, so an early return leaves current null and other commands
// possible. A refusal of the transfer command is told by its reply, which stays in last.
Error Session::Open(const std::string& command, bool upload, std::optional<TransferType> kind,
                    std::unique_ptr<Transfer>& out)
{
    if (cancel.IsSet())
        return Error::Cancelled;
    if (current)
        return Error::TransferInProgress;
    // Refused before any command goes out, the TYPE included.
    if (command.find_first_of(std::string_view("\r\n\0", 3)) != command.npos)
        return Error::InvalidName;
    // Listings pass no type and so send no TYPE here.
    if (kind)
        if (Error e = SetType(*kind); e != Error::None)
            return e;
    auto transfer = std::make_unique<Transfer>(*this, upload);
    // In passive mode the data connection is made here; in active mode only the listener is ready,
    // and the server connects after it has taken the transfer command.
    if (Error e = PrepareData(*transfer); e != Error::None)
        return e;
    Reply reply;
    if (Error e = Command(command, reply); e != Error::None)
        return e;
    if (reply.IsSuccess()) {
        // Some servers answer a transfer of nothing with the final reply at once.
        transfer->replied = true;
        transfer->final = reply;
    } else if (!reply.IsPreliminary()) {
        return Error::Refused;
    }
    // When the final reply is already in, no data connection needs to follow, and waiting for one
    // could run into the time-out.
    if (transfer->listener.IsOpen() && !transfer->replied) {
        // Active mode: only the server we talk to may connect for the data.
        const Wait wait{control.GetTimeouts().connect, {&cancel, &transfer->cancel}};
        for (;;) {
            Address peer;
            if (Error e = transfer->listener.Accept(wait, transfer->data, peer); e != Error::None) {
                // The server has announced a transfer whose final reply is still to come. Closing
                // the control connection keeps a later command from reading that reply as its own.
                control.Close();
                return e;
            }
            if (peer.SameHost(control.PeerAddress()))
                break;
            // A connection from another host is dropped and the wait starts again.
            transfer->data.Close();
        }
        transfer->listener.Close();
    }
    // Set only now because Command, which the steps above rely on, fails with TransferInProgress
    // while current is set.
    current = transfer.get();
    transfer->active = true;
    out = std::move(transfer);
    return Error::None;
}

Error Session::PrepareData(Transfer& transfer)
{
    return passive ? ConnectPassive(transfer) : ListenActive(transfer);
}

// Asks for a port with EPSV and falls back to PASV. A 5xx answer to EPSV leaves port empty, which
// leads on to PASV in the same call, and sets noExtendedPassive so that later transfers start with
// PASV.
Error Session::ConnectPassive(Transfer& transfer)
{
    Reply reply;
    std::optional<uint16_t> port;
    if (!noExtendedPassive) {
        if (Error e = Command("EPSV", reply); e != Error::None)
            return e;
        if (reply.code == 229) {
            if (!(port = ParseExtendedPassivePort(reply.lines.front())))
                return Error::InvalidResponse;
        } else if (reply.code / 100 == 5) {
            noExtendedPassive = true;
        } else {
            return Error::Refused;
        }
    }
    if (!port) {
        // A PASV reply can only describe an IPv4 address, so there is no fallback for a control
        // connection over IPv6.
        if (control.PeerAddress().Family() != AF_INET)
            return Error::NoPassiveMode;
        if (Error e = Command("PASV", reply); e != Error::None)
            return e;
        if (reply.code / 100 == 5)
            return Error::NoPassiveMode;
        if (reply.code != 227)
            return Error::Refused;
        if (!(port = ParsePassivePort(reply.lines.front())))
            return Error::InvalidResponse;
    }
    // Only the port comes from the server's reply. The host is the one the control connection
    // already reaches, so an address written in a PASV reply has no influence.
    Address to = control.PeerAddress();
    to.SetPort(*port);
    const Wait wait{control.GetTimeouts().connect, {&cancel, &transfer.cancel}};
    return Socket::Connect(to, wait, transfer.data);
}

Error Session::ListenActive(Transfer& transfer)
{
    // Listening comes first because the command must name a port that is already open. The host is
    // the local end of the control connection, an address this server's traffic already uses.
    if (Error e = Socket::Listen(control.LocalAddress(), transfer.listener); e != Error::None)
        return e;
    const Address listening = transfer.listener.LocalAddress();
    Reply reply;
    if (!noExtendedPort) {
        if (Error e = Command(ExtendedPortCommand(listening), reply); e != Error::None)
            return e;
        if (reply.IsSuccess())
            return Error::None;
        // Only a 5xx answer leads on to PORT and is remembered; another failure, such as 425, ends
        // the attempt and leaves EPRT to be tried next time.
        if (reply.code / 100 != 5)
            return Error::Refused;
        noExtendedPort = true;
    }
    const std::string port = PortCommand(listening);
    if (port.empty())
        return Error::Refused;
    if (Error e = Command(port, reply); e != Error::None)
        return e;
    return reply.IsSuccess() ? Error::None : Error::Refused;
}

// Runs a listing command and collects its data in body. On failure body may hold a part of the
// listing, so callers use it only after success.
Error Session::ReadAll(const std::string& command, std::string& body)
{
    std::unique_ptr<Transfer> transfer;
    if (Error e = Open(command, false, std::nullopt, transfer); e != Error::None)
        return e;
    body.clear();
    char buffer[16384];
    for (;;) {
        size_t got = 0;
        if (Error e = transfer->Read(buffer, sizeof buffer, got); e != Error::None)
            return e;
        if (got == 0)
            break;
        // Tested before the append, so body never grows beyond MaxListing.
        if (body.size() + got > MaxListing)
            return Error::InvalidResponse;
        body.append(buffer, got);
    }
    // The end of the data does not prove a complete listing, so the result of Finish decides.
    return transfer->Finish();
}

Error Session::Status(const std::string& path, std::optional<Entry>& entry)
{
    entry.reset();
    Reply reply;
    if (Error e = Command("MLST " + path, reply); e != Error::None)
        return e;
    if (IsNotImplemented(reply)) {
        noStatus = true;
        // Success without an entry, together with noStatus, sends List on to the SIZE attempt
        // within the same call.
        return Error::None;
    }
    if (!reply.IsSuccess())
        return Error::Refused;
    for (size_t i = 1; i < reply.lines.size() && !entry; ++i)
        if (!reply.lines[i].empty() && reply.lines[i][0] == ' ')
            entry = ParseFactLine(reply.lines[i]);
    return Error::None;
}

// Answers in steps, cheapest first: MLST or SIZE for a single file, then MLSD, then LIST. A
// wildcard or an empty spec goes straight to the directory listing. Wildcards are matched here,
// not by the server, which is asked only for the directory.
Error Session::List(const std::string& spec, std::vector<Entry>& out)
{
    out.clear();
    std::string directory = spec, pattern;
    if (size_t slash = spec.rfind('/'); HasWildcards(slash == spec.npos ? spec : spec.substr(slash + 1))) {
        pattern = slash == spec.npos ? spec : spec.substr(slash + 1);
        directory = slash == spec.npos ? std::string() : spec.substr(0, std::max<size_t>(slash, 1));
    }
    if (pattern.empty() && !spec.empty() && !noStatus) {
        // One round trip on the control connection answers for a single file; a directory is
        // listed below.
        std::optional<Entry> entry;
        Error e = Status(spec, entry);
        // Status sends nothing after MLST, so last still holds the reply that caused the refusal.
        if (e == Error::Refused && last.code / 100 == 5)
            return Error::None; // no such file or directory: nothing found
        if (e != Error::None)
            return e;
        if (entry && !entry->isDirectory) {
            // The server may answer with a full path; callers get the bare name, as they do from a
            // directory listing.
            entry->name = LastPart(entry->name);
            out.push_back(std::move(*entry));
            return Error::None;
        }
    }
    // Tests noStatus afresh, since the MLST attempt just above may have set it.
    if (pattern.empty() && !spec.empty() && noStatus) {
        // Without MLST, SIZE still answers for a plain file without a data connection; a refusal
        // means a directory or nothing, which the listing tells apart.
        Entry file{LastPart(spec), false, 0, std::nullopt};
        Error e = FileSize(spec, file.size);
        if (e == Error::None) {
            out.push_back(std::move(file));
            return Error::None;
        }
        if (e != Error::Refused)
            return e;
    }
    std::string body;
    auto parse = &ParseFactLine;
    Error e = Error::Refused;
    if (!noMachineListing) {
        e = ReadAll(WithArgument("MLSD", directory), body);
        if (e == Error::Refused && IsNotImplemented(last))
            noMachineListing = true;
    }
    // Not an else branch: when MLSD has just proved unknown, LIST is tried in the same call.
    if (noMachineListing) {
        parse = &ParseListLine;
        e = ReadAll(WithArgument("LIST", directory), body);
    }
    // A 550 counts as an empty result, but 500 or 502 does not: a server without LIST must not
    // look like an empty directory.
    if (e == Error::Refused && last.code / 100 == 5 && !IsNotImplemented(last))
        return Error::None; // no such directory: nothing found
    if (e != Error::None)
        return e;
    for (Entry& entry : ParseListing(body, parse)) {
        // Cut to the last part before the match, since the pattern applies to a bare name and some
        // servers list whole paths.
        entry.name = LastPart(entry.name);
        if (pattern.empty() || MatchesPattern(entry.name, pattern))
            out.push_back(std::move(entry));
    }
    return Error::None;
}

void Session::Quit()
{
    // QUIT is skipped during a transfer or while replies are owed, when the next reply could
    // belong to something else, and after a cancel. The connection is closed in any case.
    if (control.IsOpen() && !current && owedReplies == 0 && !cancel.IsSet()) {
        // The goodbye is a courtesy: it must not hold up a close for long.
        Timeouts brief = control.GetTimeouts();
        brief.receive = std::min(brief.receive, std::chrono::milliseconds(2000));
        brief.send = std::min(brief.send, std::chrono::milliseconds(2000));
        control.SetTimeouts(brief);
        Reply reply;
        if (control.Command("QUIT", reply) == Error::None)
            Remember(reply);
    }
    control.Close();
}

} // namespace WinPort::Ftp
