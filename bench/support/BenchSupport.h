#pragma once
// What the benchmarks share: wall time of a piece of work, the process's peak resident size and
// context switches, commands run to their end, free loopback ports, scratch folders and the local
// servers they measure against (stopped by their PIDs).
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

namespace NyxBench {

double Seconds(std::chrono::steady_clock::duration d);

template <typename Work> double Timed(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return Seconds(std::chrono::steady_clock::now() - start);
}

// The peak resident size since the last ResetPeakResident, in MiB (Linux's VmHWM), and the
// resident size now (VmRSS).
void ResetPeakResident();
double PeakResidentMiB();
double ResidentMiB();

// The context switches of every thread of this process so far, ended threads included (voluntary
// and involuntary).
long ContextSwitches();

// A port on 127.0.0.1 that nothing listens on at the moment of asking.
int FreePort();
// True when a TCP connection to 127.0.0.1:port succeeds now.
bool Accepts(int port);

// Starts argv[0] (looked up in PATH) with its output thrown away; the child goes with the
// benchmark even when the benchmark is killed.
pid_t Spawn(const std::vector<std::string>& argv);
// Spawn and wait; throws when the program does not exit with 0.
void RunToEnd(const std::vector<std::string>& argv);

// `size` bytes of which byte i is byteAt(i % 1 MiB), written in blocks of 1 MiB.
void WritePatternFile(const std::string& path, size_t size, char (*byteAt)(size_t));

// A fresh folder /tmp/<prefix>XXXXXX, removed with everything in it at destruction.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Dir() const { return dir; }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

  private:
    std::string dir;
};

// A server program listening on `port`: started by Spawn, waited for until it accepts (at most
// five seconds), stopped with SIGTERM by its PID at destruction.
class ServerProcess {
  public:
    ServerProcess(const std::vector<std::string>& argv, int port);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

  private:
    pid_t pid;
};

// An nginx serving the files of Root() on a free loopback port, with sendfile and connections kept
// alive for as many requests as a benchmark makes: one process, or a master with `workers` worker
// processes for benchmarks of many clients at once.
class LocalNginx {
  public:
    explicit LocalNginx(const std::string& prefix, int workers = 1);
    int Port() const { return port; }
    // "http://127.0.0.1:<port>" followed by `path` ("/big.bin").
    std::string Url(const std::string& path) const;
    // The folder served as "/".
    std::string Root() const { return folder.Path("www"); }
    // A file of the scratch folder outside Root().
    std::string Path(const std::string& name) const { return folder.Path(name); }

  private:
    static std::vector<std::string> Configure(const ScratchFolder& folder, int port, int workers);
    ScratchFolder folder;
    int port;
    ServerProcess server;
};

} // namespace NyxBench
