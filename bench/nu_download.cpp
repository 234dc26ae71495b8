// A 512 MiB network-update download through NU_GetURLEx into a file, side by side with
// `curl -o FILE` of the same URL from the same local nginx, in one run. The counter "ratio" is the
// NU throughput over curl's (goal: at least 0.8).
#include "NUBackgroundInterface.h"
#include "NUSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t FileSize = size_t(512) << 20;

int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// nginx serving one 512 MiB file from a folder of its own; stopped by its PID.
class ServedFile {
  public:
    ServedFile()
    {
        char pattern[] = "/tmp/nu_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("no temporary folder");
        dir = pattern;
        WriteBody(dir + "/big.bin");
        port = FreePort();
        const std::string conf = dir + "/nginx.conf";
        std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << dir
                            << "/nginx.pid;\nerror_log " << dir << "/error.log;\nevents {}\nhttp {\n"
                            << "  access_log off;\n  sendfile on;\n  client_body_temp_path " << dir << ";\n"
                            << "  proxy_temp_path " << dir << ";\n  fastcgi_temp_path " << dir << ";\n"
                            << "  uwsgi_temp_path " << dir << ";\n  scgi_temp_path " << dir << ";\n"
                            << "  server { listen 127.0.0.1:" << port << "; root " << dir << "; }\n}\n";
        pid = fork();
        if (pid == 0) {
            // nginx goes with the benchmark even when the benchmark is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execl("/usr/sbin/nginx", "nginx", "-p", dir.c_str(), "-e", (dir + "/error.log").c_str(), "-c",
                  conf.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && !Accepts(port); ++i)
            usleep(20000);
    }
    ~ServedFile()
    {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/big.bin"; }
    std::string Output(const char* name) const { return dir + "/" + name; }

  private:
    static void WriteBody(const std::string& path)
    {
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>('a' + i % 26);
        std::ofstream out(path, std::ios::binary);
        for (size_t written = 0; written < FileSize; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    std::string dir;
    int port = 0;
    pid_t pid = -1;
};

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_NUGetURLExVersusCurl(benchmark::State& state)
{
    ServedFile served;
    const std::wstring url(served.Url().begin(), served.Url().end());
    const std::string nuFile = served.Output("nu.bin");
    const std::wstring nuPath(nuFile.begin(), nuFile.end());
    const std::string curl = "curl -s -o '" + served.Output("curl.bin") + "' '" + served.Url() + "'";
    double nuTotal = 0, curlTotal = 0;
    for (auto _ : state) {
        // A fresh file each time, so that every download is unconditional and whole.
        std::remove(nuFile.c_str());
        NyxWeb::CNUBackgroundInterface ui;
        NU_SESSIONINFO info{&ui, nullptr, nullptr, 0, 0};
        CNUSession* session = NU_BeginSessionEx(&info);
        auto start = std::chrono::steady_clock::now();
        const int status = NU_GetURLEx(session, url.c_str(), nuPath.c_str());
        const double nu = Seconds(std::chrono::steady_clock::now() - start);
        NU_EndSessionEx(session);
        if (status != 200) {
            state.SkipWithError("NU_GetURLEx did not answer 200");
            return;
        }
        start = std::chrono::steady_clock::now();
        if (std::system(curl.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        const double viaCurl = Seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(nu);
        nuTotal += nu;
        curlTotal += viaCurl;
    }
    const double mebibytes =
        static_cast<double>(FileSize) / (1 << 20) * static_cast<double>(state.iterations());
    state.counters["nu_MiBps"] = mebibytes / nuTotal;
    state.counters["curl_MiBps"] = mebibytes / curlTotal;
    state.counters["ratio"] = curlTotal / nuTotal;
}

BENCHMARK(BM_NUGetURLExVersusCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
