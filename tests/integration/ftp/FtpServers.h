#pragma once
// Real FTP servers for the suites, each with a home folder of its own in a TempDir:
// pyftpdlib (a user with a password; options of tests/servers/ftp_server.py may be added) and
// vsftpd (anonymous logins with uploads, as a non-root user may run it).
#include "TestServer.h"

#include <memory>
#include <string>
#include <vector>

namespace NyxTest {

class FtpServer {
  public:
    static std::unique_ptr<FtpServer> Pyftpdlib(const std::vector<std::string>& options = {});
    static std::unique_ptr<FtpServer> Vsftpd();

    int Port() const { return process.Port(); }
    // The login: a user and password for pyftpdlib, empty for vsftpd's anonymous login.
    const std::string& User() const { return user; }
    const std::string& Password() const { return password; }
    // The local path of a file or folder under the server's home.
    std::string Local(const std::string& relative) const { return home->Path() + "/" + relative; }
    // The directory a fresh login starts in, as PWD shows it (vsftpd, not chrooted, shows the
    // home folder's real path), and the absolute remote path of something under it.
    const std::string& LoginDirectory() const { return loginDirectory; }
    std::string Remote(const std::string& relative) const
    {
        return loginDirectory == "/" ? "/" + relative : loginDirectory + "/" + relative;
    }
    // The next traced command ("CMD VERB arg"), for servers started with --trace; "" after the wait.
    std::string NextCommand(std::chrono::milliseconds wait = std::chrono::seconds(5))
    {
        return process.ReadLine(wait);
    }
    // Every command traced so far: once the client's calls have returned, the server has written
    // them all.
    std::vector<std::string> TracedCommands()
    {
        std::vector<std::string> lines;
        for (std::string line = NextCommand(std::chrono::milliseconds(300)); !line.empty();
             line = NextCommand(std::chrono::milliseconds(300)))
            lines.push_back(line);
        return lines;
    }
    const char* Name() const { return name; }

  private:
    FtpServer(std::unique_ptr<TempDir> home, std::unique_ptr<TempDir> config, TestServer process,
              const char* name, std::string user, std::string password, std::string loginDirectory);

    std::unique_ptr<TempDir> home;
    std::unique_ptr<TempDir> config;
    TestServer process;
    const char* name;
    std::string user;
    std::string password;
    std::string loginDirectory;
};

// Bytes that differ from file to file and from place to place, so that a transfer that drops,
// repeats or swaps a piece cannot come back equal.
std::string RandomBytes(size_t size);

} // namespace NyxTest
