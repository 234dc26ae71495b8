/*
 * Starts a real FTP server process for a test and returns it together with its folders and login
 * data. Each factory makes the folders first, because their paths go into the server's arguments
 * or config file, then moves folders and process into one object. There the process is declared
 * after the folders, so it is destroyed before them.
 */
#include "FtpServers.h"

#include <sstream>
#include <random>

namespace NyxTest {

// The name is kept as a bare pointer, so it must outlive the object; both factories pass a
// literal.
FtpServer::FtpServer(std::unique_ptr<TempDir> home, std::unique_ptr<TempDir> config, TestServer process,
                     const char* name, std::string user, std::string password, std::string loginDirectory)
    : home(std::move(home)), config(std::move(config)), process(std::move(process)), name(name),
      user(std::move(user)), password(std::move(password)), loginDirectory(std::move(loginDirectory))
{
}

std::unique_ptr<FtpServer> FtpServer::Pyftpdlib(const std::vector<std::string>& options)
{
    auto home = std::make_unique<TempDir>();
    std::vector<std::string> args{"--user", "nyx", "--password", "s3cr3t-pw", "--home", home->Path()};
    args.insert(args.end(), options.begin(), options.end());
    TestServer process("ftp_server.py", args);
    // The constructor is private, so std::make_unique could not call it. The config folder stays
    // null, as all options went in as arguments.
    return std::unique_ptr<FtpServer>(
        new FtpServer(std::move(home), nullptr, std::move(process), "pyftpdlib", "nyx", "s3cr3t-pw", "/"));
}

std::unique_ptr<FtpServer> FtpServer::Vsftpd()
{
    auto home = std::make_unique<TempDir>();
    auto config = std::make_unique<TempDir>();
    const int port = FreePort();
    // Foreground, unprivileged, anonymous with uploads into the home folder; no chroot, no
    // sandbox and no port 20, none of which an ordinary user may have.
    // Written as bytes: a text stream on Windows would end its lines with CR LF, which vsftpd
    // takes into the values.
    const std::string path = config->File("vsftpd.conf");
    std::ostringstream text;
    text << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
                        << "\nbackground=NO\nrun_as_launching_user=YES\n"
                           "anonymous_enable=YES\nno_anon_password=YES\nanon_root="
                        << home->Path()
                        << "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                           "anon_other_write_enable=YES\nanon_umask=022\nlocal_enable=NO\n"
                           "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nconnect_from_port_20=NO\n"
                           "pasv_enable=YES\nport_enable=YES\npasv_address=127.0.0.1\nsecure_chroot_dir="
                        << config->Path()
                        << "\nxferlog_enable=NO\nsyslog_enable=NO\nvsftpd_log_file=/dev/null\n"
                           "use_localtime=NO\n";
    WriteFileBytes(path, text.str());
    TestServer process = TestServer::Command({"/usr/sbin/vsftpd", path}, port);
    // Copied before the call below: moving home into its parameter empties the pointer, and the
    // order in which arguments are evaluated is not fixed.
    const std::string login = home->Path();
    return std::unique_ptr<FtpServer>(
        new FtpServer(std::move(home), std::move(config), std::move(process), "vsftpd", "", "", login));
}

std::string RandomBytes(size_t size)
{
    // The size is the seed, so a given size yields the same bytes in every run; files that must
    // differ need different sizes, such as 2 << 20 and (1 << 20) + 3.
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

} // namespace NyxTest
