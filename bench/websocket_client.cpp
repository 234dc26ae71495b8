// The WebSocket client side by side with a python3-websockets client (bench/websocket_peer.py)
// doing the same work against the same local server (tests/servers/ws_server.py), in one run:
// - round trips of 100-byte text messages through Send and the receive handler;
// - one-way throughput of 64 KiB text messages, confirmed by the server's count.
// Each iteration runs both clients, one after the other; the rate counters take each side's best
// iteration, which is what a busy machine disturbs least. "ratio" is the client's best rate over
// the Python client's (goal: at least 1). The Python server itself is single-threaded and often the
// bottleneck of both, so "cpu_us" gives each client's own processor time per unit of work (all its
// threads), which the server does not limit.
#include "WebSocketClient.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using NyxBench::Seconds;

const std::filesystem::path kSourceRoot = std::filesystem::path(__FILE__).parent_path().parent_path();

// ws_server.py on a port the OS chooses, stopped by its PID.
class EchoServer {
  public:
    EchoServer()
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("no pipe");
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            const std::string script = (kSourceRoot / "tests/servers/ws_server.py").string();
            execl("/usr/bin/python3", "python3", "-u", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        char line[64] = {};
        if (!fgets(line, sizeof line, lines) || std::sscanf(line, "READY %d", &port) != 1)
            throw std::runtime_error("the WebSocket server did not start");
        fclose(lines);
    }
    ~EchoServer()
    {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    int port = 0;

  private:
    pid_t pid = -1;
};

// Counts received messages and wakes the benchmark when the one it waits for is in.
class Inbox {
  public:
    void Receive(const NyxStringT<wchar_t>& text)
    {
        std::lock_guard lock(mutex);
        ++count;
        last = text;
        arrived.notify_all();
    }
    NyxStringT<wchar_t> WaitFor(size_t total)
    {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(30), [&] { return count >= total; }))
            throw std::runtime_error("a message did not come back");
        return last;
    }

  private:
    std::mutex mutex;
    std::condition_variable arrived;
    size_t count = 0;
    NyxStringT<wchar_t> last;
};

struct Session {
    Session(int port, const wchar_t* path)
    {
        client.SetHost(L"127.0.0.1");
        client.SetPort(port);
        client.SetPath(path);
        client.SetOnRecvHandler([this](const NyxWeb::WebSocket::IWebSocketMessage& message) {
            inbox.Receive(message.GetData());
        });
        client.Run();
        client.Send(L"!stats"); // waits until the session is up; its answer is the first message
        inbox.WaitFor(1);
    }
    Inbox inbox;
    NyxWeb::WebSocket::Client client;
};

double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The Python client's wall time for the work, and the processor time it used (as a reaped child).
double PythonSeconds(int port, const char* path, const char* mode, int count, int size, double& cpu)
{
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    const std::string command = "/usr/bin/python3 '" + (kSourceRoot / "bench/websocket_peer.py").string() +
                                "' ws://127.0.0.1:" + std::to_string(port) + path + " " + mode + " " +
                                std::to_string(count) + " " + std::to_string(size);
    FILE* output = popen(command.c_str(), "r");
    double seconds = -1;
    if (!output || std::fscanf(output, "%lf", &seconds) != 1)
        seconds = -1;
    if (output)
        pclose(output);
    cpu = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    return seconds;
}

// Each side's best wall time and its processor time over all iterations.
struct Tally {
    double ours = 1e9, python = 1e9;
    double oursCpu = 0, pythonCpu = 0;
    int runs = 0;
    void Add(double oursNow, double oursCpuNow, double pythonNow, double pythonCpuNow)
    {
        ours = std::min(ours, oursNow);
        python = std::min(python, pythonNow);
        oursCpu += oursCpuNow;
        pythonCpu += pythonCpuNow;
        ++runs;
    }
    // `amount` units of work per run; the processor time per `cpuUnit` of them.
    void Report(benchmark::State& state, const char* unit, double amount, double cpuUnit,
                const char* cpuName) const
    {
        state.counters[std::string("client_") + unit] = amount / ours;
        state.counters[std::string("python_") + unit] = amount / python;
        state.counters["ratio"] = python / ours;
        const double units = amount / cpuUnit * runs;
        state.counters[std::string("client_cpu_us_") + cpuName] = oursCpu * 1e6 / units;
        state.counters[std::string("python_cpu_us_") + cpuName] = pythonCpu * 1e6 / units;
    }
};

constexpr int kRoundTrips = 2000;
constexpr int kOneWayMessages = 1000;
constexpr int kOneWaySize = 64 * 1024;

void BM_RoundTrips100Bytes(benchmark::State& state)
{
    EchoServer server;
    Session session(server.port, L"/");
    const NyxStringT<wchar_t> message(std::wstring(100, L'x'));
    Tally tally;
    size_t received = 1;
    for (auto _ : state) {
        const double cpuStart = CpuSeconds(RUSAGE_SELF);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRoundTrips; ++i) {
            session.client.Send(message);
            session.inbox.WaitFor(++received);
        }
        const double seconds = Seconds(std::chrono::steady_clock::now() - start);
        const double cpu = CpuSeconds(RUSAGE_SELF) - cpuStart;
        double pythonCpu = 0;
        const double viaPython = PythonSeconds(server.port, "/", "roundtrips", kRoundTrips, 100, pythonCpu);
        if (viaPython <= 0) {
            state.SkipWithError("the Python client failed");
            return;
        }
        state.SetIterationTime(seconds);
        tally.Add(seconds, cpu, viaPython, pythonCpu);
    }
    tally.Report(state, "per_s", kRoundTrips, 1, "per_trip");
}

void BM_OneWay64KiB(benchmark::State& state)
{
    EchoServer server;
    const NyxStringT<wchar_t> message(std::wstring(kOneWaySize, L'y'));
    const NyxStringT<wchar_t> expected(
        (std::to_wstring(kOneWayMessages) + L" " + std::to_wstring(kOneWayMessages * kOneWaySize)).c_str());
    Tally tally;
    for (auto _ : state) {
        Session fresh(server.port, L"/sink"); // the server counts per session
        const double cpuStart = CpuSeconds(RUSAGE_SELF);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kOneWayMessages; ++i)
            fresh.client.Send(message);
        fresh.client.Send(L"!stats");
        if (fresh.inbox.WaitFor(2) != expected) {
            state.SkipWithError("the server did not get every message");
            return;
        }
        const double seconds = Seconds(std::chrono::steady_clock::now() - start);
        const double cpu = CpuSeconds(RUSAGE_SELF) - cpuStart;
        double pythonCpu = 0;
        const double viaPython =
            PythonSeconds(server.port, "/sink", "oneway", kOneWayMessages, kOneWaySize, pythonCpu);
        if (viaPython <= 0) {
            state.SkipWithError("the Python client failed");
            return;
        }
        state.SetIterationTime(seconds);
        tally.Add(seconds, cpu, viaPython, pythonCpu);
    }
    tally.Report(state, "MiBps", static_cast<double>(kOneWayMessages) * kOneWaySize / (1 << 20), 1,
                 "per_MiB");
}

BENCHMARK(BM_RoundTrips100Bytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OneWay64KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
