#pragma once
// What the soak programs (bench/soak_*.cpp) share: samples of the process's resident size, heap in
// use, open descriptors and threads; a run that counts failures, takes the samples at start, after
// warm-up and at the end, prints them with its wall time and fails when anything grew beyond its
// bounds; Python test servers that announce their port with a "READY <port>" line; and nginx over
// HTTPS with a throwaway certificate authority.
//
// Each soak program is a plain main() (it replaces the benchmark library's): `--quick` runs a tenth
// of the work, `--count N` N iterations. Its exit code is 0 only when nothing failed and nothing
// grew beyond the bounds it states.
#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace NyxBench::Soak {

inline const std::filesystem::path kSourceRoot = NYX_SOURCE_ROOT;

// A number from /proc/self/status ("VmRSS:", "Threads:"); -1 when absent.
inline long StatusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    const size_t length = std::strlen(name);
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, length, name) == 0)
            return std::stol(line.substr(length));
    return -1;
}

inline int OpenDescriptors()
{
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count - 1; // the directory's own descriptor while it is being listed
}

// `size` bytes of which byte i is byteAt(i), for the small files of a soak. Not WritePatternFile:
// its 1 MiB block, once freed, raises glibc's dynamic mmap and trim thresholds, after which every
// thread's arena keeps up to 2 MiB it no longer uses, and the resident size measures that instead.
inline void WriteFile(const std::string& path, size_t size, char (*byteAt)(size_t))
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = byteAt(i);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

struct Sample {
    double residentMiB = 0;
    // Bytes handed out by malloc and not freed, over all arenas: what a leak adds to, whatever the
    // allocator's fragmentation does to the resident size.
    double heapInUseMiB = 0;
    int descriptors = 0;
    int threads = 0;
};

inline Sample Take()
{
    const struct mallinfo2 heap = mallinfo2();
    return {static_cast<double>(StatusField("VmRSS:")) / 1024,
            static_cast<double>(heap.uordblks + heap.hblkhd) / (1 << 20), OpenDescriptors(),
            static_cast<int>(StatusField("Threads:"))};
}

// How much may grow from the warm-up sample to the end one.
struct Bounds {
    double residentMiB = 8;
    double heapInUseMiB = 2;
    int descriptors = 0;
    int threads = 0;
    // When not negative, descriptors are judged against the start instead: at most this many more
    // at the end (for a pool that may still be filling after the warm-up, up to its limit).
    int descriptorsAboveStart = -1;
};

// The command line of a soak program: the count of a full run, a tenth of it with --quick, or the
// N of --count N; and which of the program's own `flags` were given.
struct Arguments {
    int count = 0;
    std::vector<std::string> flags;
    bool Has(const char* flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
};

inline Arguments Parse(int argc, char** argv, int full, const std::vector<std::string>& known = {})
{
    Arguments arguments{full, {}};
    std::string usage = std::string("usage: ") + argv[0] + " [--quick | --count N]";
    for (const auto& flag : known)
        usage += " [" + flag + "]";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            arguments.count = std::max(1, full / 10);
        } else if (arg == "--count" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            arguments.count = std::atoi(argv[++i]);
        } else if (std::find(known.begin(), known.end(), arg) != known.end()) {
            arguments.flags.push_back(arg);
        } else {
            std::fprintf(stderr, "%s\n", usage.c_str());
            std::exit(2);
        }
    }
    return arguments;
}

inline int Count(int argc, char** argv, int full)
{
    return Parse(argc, argv, full).count;
}

// One soak run. Failures may be counted from any thread; the first few reasons are printed.
class Run {
  public:
    Run(std::string name, int count) : name(std::move(name)), count(count)
    {
        std::printf("%s: %d iterations\n", this->name.c_str(), count);
        std::fflush(stdout);
    }
    void Start()
    {
        start = Take();
        startTime = std::chrono::steady_clock::now();
    }
    void WarmedUp() { warm = Take(); }
    void End()
    {
        wall = Seconds(std::chrono::steady_clock::now() - startTime);
        end = Take();
    }
    void Fail(const std::string& why)
    {
        std::lock_guard lock(mutex);
        if (++failures <= 5)
            std::fprintf(stderr, "%s: failure: %s\n", name.c_str(), why.c_str());
    }
    // A fact shown with the figures ("connection handle reused: yes").
    void Note(const std::string& line) { notes.push_back(line); }
    int Failures() const { return failures; }
    const Sample& AtStart() const { return start; }
    const Sample& AfterWarmUp() const { return warm; }
    const Sample& AtEnd() const { return end; }

    // Prints the figures; the process's exit code: 1 on a failure or growth beyond `bounds`.
    int Report(const Bounds& bounds) const
    {
        const double residentGrowth = end.residentMiB - warm.residentMiB;
        const bool fromStart = bounds.descriptorsAboveStart >= 0;
        const int descriptorGrowth = end.descriptors - (fromStart ? start.descriptors : warm.descriptors);
        const int descriptorBound = fromStart ? bounds.descriptorsAboveStart : bounds.descriptors;
        const int threadGrowth = end.threads - warm.threads;
        const double heapGrowth = end.heapInUseMiB - warm.heapInUseMiB;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // A sanitizer's allocator keeps freed memory for a while (and shadow memory grows with
        // what is touched) and answers no mallinfo: with AddressSanitizer, LeakSanitizer judges
        // memory at exit instead.
        const bool memoryGrew = false;
        std::printf("%s: sanitizer build, resident size and heap not judged\n", name.c_str());
#else
        const bool memoryGrew = residentGrowth > bounds.residentMiB || heapGrowth > bounds.heapInUseMiB;
#endif
        const bool grew = memoryGrew || descriptorGrowth > descriptorBound || threadGrowth > bounds.threads;
        std::printf("%s: wall %.2f s (%.0f per s), failures %d\n", name.c_str(), wall, count / wall,
                    failures);
        std::printf("  RSS MiB      start %.1f  after warm-up %.1f  end %.1f  (growth %+.1f, bound %.1f)\n",
                    start.residentMiB, warm.residentMiB, end.residentMiB, residentGrowth, bounds.residentMiB);
        std::printf("  heap MiB     start %.1f  after warm-up %.1f  end %.1f  (growth %+.1f, bound %.1f)\n",
                    start.heapInUseMiB, warm.heapInUseMiB, end.heapInUseMiB, heapGrowth, bounds.heapInUseMiB);
        std::printf("  descriptors  start %d  after warm-up %d  end %d  (growth %+d since %s, bound %d)\n",
                    start.descriptors, warm.descriptors, end.descriptors, descriptorGrowth,
                    fromStart ? "start" : "warm-up", descriptorBound);
        std::printf("  threads      start %d  after warm-up %d  end %d  (growth %+d, bound %d)\n",
                    start.threads, warm.threads, end.threads, threadGrowth, bounds.threads);
        for (const auto& line : notes)
            std::printf("  %s\n", line.c_str());
        const bool ok = failures == 0 && !grew;
        std::printf("%s: %s\n", name.c_str(),
                    ok              ? "PASS"
                    : failures != 0 ? "FAIL (failures)"
                                    : "FAIL (growth beyond bound)");
        std::fflush(stdout);
        return ok ? 0 : 1;
    }

  private:
    std::string name;
    int count;
    std::mutex mutex;
    int failures = 0;
    std::vector<std::string> notes;
    Sample start, warm, end;
    std::chrono::steady_clock::time_point startTime;
    double wall = 0;
};

// A tests/servers/<script> run by /usr/bin/python3 with `args`; it announces its port with a first
// line "READY <port>" and is stopped with SIGTERM by its PID. With `onLine`, a thread of its own
// hands every later line the server prints to it (so that a logging server never stalls on a full
// pipe); without, the server's later output goes nowhere.
class PythonServer {
  public:
    PythonServer(const std::string& script, const std::vector<std::string>& args,
                 std::function<void(const std::string&)> onLine = {})
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("no pipe");
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            // Servers report every connection a client cut on standard error; a soak cuts many.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            close(null);
            const std::string path = (kSourceRoot / "tests/servers" / script).string();
            std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>("-u"),
                                    const_cast<char*>(path.c_str())};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        close(out[1]);
        // Read the first line byte by byte, so that nothing the server says later is buffered here.
        std::string line;
        for (char c = 0; read(out[0], &c, 1) == 1 && c != '\n';)
            line += c;
        if (std::sscanf(line.c_str(), "READY %d", &port) != 1) {
            close(out[0]);
            Stop();
            throw std::runtime_error(script + " did not start");
        }
        if (!onLine) {
            close(out[0]);
            return;
        }
        reader = std::thread([fd = out[0], onLine = std::move(onLine)] {
            std::string text;
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
                text.append(buffer, static_cast<size_t>(n));
                for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1))
                    onLine(text.substr(0, end));
            }
            close(fd);
        });
    }
    ~PythonServer() { Stop(); }
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;
    int Port() const { return port; }

  private:
    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (reader.joinable())
            reader.join(); // the pipe has ended with the server
    }
    pid_t pid = -1;
    int port = 0;
    std::thread reader;
};

// nginx serving Root() over HTTPS on a free loopback port, with a certificate for 127.0.0.1 from a
// throwaway certificate authority made here with the openssl command; CaFile() is that authority,
// for SSL_CERT_FILE.
class TlsNginx {
  public:
    explicit TlsNginx(const std::string& prefix)
        : folder(prefix), port(FreePort()), server(Configure(folder, port), port)
    {
    }
    std::string Url(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(port) + path;
    }
    std::string Root() const { return folder.Path("www"); }
    std::string CaFile() const { return folder.Path("ca.pem"); }

  private:
    static std::vector<std::string> Configure(const ScratchFolder& folder, int port)
    {
        const std::string& dir = folder.Dir();
        std::filesystem::create_directories(dir + "/www");
        const std::vector<std::string> key{"-newkey", "ec",    "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                           "-nodes",  "-days", "2"};
        std::vector<std::string> ca{"openssl",
                                    "req",
                                    "-x509",
                                    "-keyout",
                                    dir + "/ca.key",
                                    "-out",
                                    dir + "/ca.pem",
                                    "-subj",
                                    "/CN=NyxWeb soak CA",
                                    "-addext",
                                    "basicConstraints=critical,CA:TRUE",
                                    "-addext",
                                    "keyUsage=critical,keyCertSign"};
        ca.insert(ca.end(), key.begin(), key.end());
        RunToEnd(ca);
        std::vector<std::string> leaf{"openssl",
                                      "req",
                                      "-x509",
                                      "-keyout",
                                      dir + "/server.key",
                                      "-out",
                                      dir + "/server.pem",
                                      "-subj",
                                      "/CN=127.0.0.1",
                                      "-CA",
                                      dir + "/ca.pem",
                                      "-CAkey",
                                      dir + "/ca.key",
                                      "-addext",
                                      "subjectAltName=IP:127.0.0.1",
                                      "-addext",
                                      "basicConstraints=CA:FALSE"};
        leaf.insert(leaf.end(), key.begin(), key.end());
        RunToEnd(leaf);
        std::ofstream(dir + "/nginx.conf")
            << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << dir << "/nginx.pid;\n"
            << "error_log " << dir << "/error.log;\nevents {}\nhttp {\n  access_log off;\n"
            << "  keepalive_requests 100000;\n  client_body_temp_path " << dir << ";\n  proxy_temp_path "
            << dir << ";\n  fastcgi_temp_path " << dir << ";\n  uwsgi_temp_path " << dir
            << ";\n  scgi_temp_path " << dir << ";\n  server { listen 127.0.0.1:" << port << " ssl; root "
            << dir << "/www;\n"
            << "    ssl_certificate " << dir << "/server.pem; ssl_certificate_key " << dir
            << "/server.key; }\n}\n";
        const std::string program = std::filesystem::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
        return {program, "-p", dir, "-e", dir + "/error.log", "-c", dir + "/nginx.conf"};
    }
    ScratchFolder folder;
    int port;
    ServerProcess server;
};

} // namespace NyxBench::Soak
