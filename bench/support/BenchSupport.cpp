/*
 * Measures the process through /proc and getrusage, and runs the programs the benchmarks measure
 * against. Commands and servers both start in Spawn: RunToEnd waits for the exit status, while
 * ServerProcess polls Accepts until the port answers and ends its child at destruction. LocalNginx
 * joins these parts: a scratch folder, a port from FreePort, a configuration written from both,
 * then the server process.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace NyxBench {

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void ResetPeakResident()
{
    // Writing 5 to clear_refs makes Linux set VmHWM back to the current resident size, so the next
    // peak belongs to the work that follows.
    std::ofstream("/proc/self/clear_refs") << "5";
}

namespace {

// A "Vm...:" line of /proc/self/status, in MiB.
double StatusMiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size())) / 1024;
    return 0;
}

} // namespace

double PeakResidentMiB()
{
    return StatusMiB("VmHWM:");
}

double ResidentMiB()
{
    return StatusMiB("VmRSS:");
}

long ContextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose; getsockname then reads back which port it took.
    sockaddr_in address = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

pid_t Spawn(const std::vector<std::string>& argv)
{
    const pid_t child = fork();
    if (child == 0) {
        // The setting survives the exec, so the started program gets SIGTERM when its parent dies.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(args[0], args.data());
        // Reached only when execvp fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent, and RunToEnd turns the 127 into an exception.
        _exit(127);
    }
    return child;
}

void RunToEnd(const std::vector<std::string>& argv)
{
    int status = 0;
    waitpid(Spawn(argv), &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
}

void WritePatternFile(const std::string& path, size_t size, char (*byteAt)(size_t))
{
    std::vector<char> block(size_t(1) << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = byteAt(i);
    std::ofstream out(path, std::ios::binary);
    // The min keeps the unsigned `left` from wrapping below zero: 2.5 MiB goes out as 1, 1 and 0.5
    // MiB.
    for (size_t left = size; left > 0; left -= std::min(left, block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min(left, block.size())));
}

ScratchFolder::ScratchFolder(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X's in place, so `pattern` holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("no temporary folder");
    dir = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

ServerProcess::ServerProcess(const std::vector<std::string>& argv, int port) : pid(Spawn(argv))
{
    // 250 tries with pauses of 20 ms make up the five seconds.
    for (int i = 0; i < 250 && !Accepts(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

ServerProcess::~ServerProcess()
{
    kill(pid, SIGTERM);
    // Reaps the child, so it has exited before LocalNginx goes on to remove the folder it was
    // using.
    waitpid(pid, nullptr, 0);
}

LocalNginx::LocalNginx(const std::string& prefix, int workers)
    : folder(prefix), port(FreePort()), server(Configure(folder, port, workers), port)
{
}

std::string LocalNginx::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Writes nginx.conf and makes the served folder; returns the command line that starts nginx on it.
std::vector<std::string> LocalNginx::Configure(const ScratchFolder& folder, int port, int workers)
{
    const std::string& dir = folder.Dir();
    std::filesystem::create_directories(dir + "/www");
    // With "daemon off" nginx stays the very process Spawn started, so its PID is the one to stop.
    // With several workers, reuseport gives each a listening socket of its own.
    std::ofstream(dir + "/nginx.conf")
        << "daemon off;\nmaster_process " << (workers > 1 ? "on" : "off") << ";\nworker_processes " << workers
        << ";\npid " << dir << "/nginx.pid;\n"
        << "error_log " << dir << "/error.log;\nevents {}\nhttp {\n  access_log off;\n  sendfile on;\n"
        << "  keepalive_requests 100000;\n  client_body_temp_path " << dir << ";\n  proxy_temp_path " << dir
        << ";\n  fastcgi_temp_path " << dir << ";\n  uwsgi_temp_path " << dir << ";\n  scgi_temp_path " << dir
        << ";\n  server { listen 127.0.0.1:" << port << (workers > 1 ? " reuseport" : "") << "; root " << dir << "/www; }\n}\n";
    const std::string program = std::filesystem::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    return {program, "-p", dir, "-e", dir + "/error.log", "-c", dir + "/nginx.conf"};
}

} // namespace NyxBench
