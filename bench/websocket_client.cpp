// The WebSocket client side by side with two peers doing the same work, in one run.
// Against a python3-websockets client (bench/websocket_peer.py) and the same local server
// (tests/servers/ws_server.py):
// - round trips of 100-byte text messages through Send and the receive handler;
// - one-way throughput of 64 KiB text messages, confirmed by the server's count.
// The Python server itself is single-threaded and often the bottleneck of both, so "cpu_us" gives
// each client's own processor time per unit of work (all its threads), which the server does not
// limit. Against a client written on Boost.Beast's synchronous stream, both talking to a Beast echo
// server in this process (support/BeastWebSocketPeer.h):
// - round trips of 100-byte and of 64 KiB text messages;
// - 100-byte round trips of 1, 10 and 100 clients at once (the figure of round trips by clients);
// beside them a third client, of the library's shape but on Beast alone, shows the floor of that
// shape (see BeastTally). The same round trips once more as a client makes them that answers each
// message from its receive handler (RelaySession): there the worker thread is the only one of ours
// that waits, as the peer's own thread is.
// Each iteration runs both sides, one after the other; the counters take each side's best
// iteration, which is what a busy machine disturbs least. "ratio" is the peer's time over ours
// (higher is better), "goal" the ratio the client is to reach.
#include "WebSocketClient.h"

#include "BeastWebSocketPeer.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using NyxBench::Seconds;

const std::filesystem::path kSourceRoot = NYX_SOURCE_ROOT;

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

// Counts received messages and wakes the benchmark when the one it waits for is in. The text of
// the last is kept without a further copy, and copied out only when asked for (the Beast client
// hands out no copy of its message either). The wake-up comes after the lock is let go, as in
// BeastWorkerClient: a waiter woken under the lock would block on it at once.
class Inbox {
  public:
    void Receive(NyxStringT<wchar_t> text)
    {
        {
            std::lock_guard lock(mutex);
            ++count;
            last = std::move(text);
        }
        arrived.notify_all();
    }
    void WaitFor(size_t total)
    {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(30), [&] { return count >= total; }))
            throw std::runtime_error("a message did not come back");
    }
    NyxStringT<wchar_t> Last()
    {
        std::lock_guard lock(mutex);
        return last;
    }

  private:
    std::mutex mutex;
    std::condition_variable arrived;
    size_t count = 0;
    NyxStringT<wchar_t> last;
};

struct Session {
    // `greeting` is sent first and waited for: the session is up once its answer is in.
    Session(int port, const wchar_t* path, const wchar_t* greeting = L"!stats")
    {
        client.SetHost(L"127.0.0.1");
        client.SetPort(port);
        client.SetPath(path);
        client.SetOnRecvHandler([this](const NyxWeb::WebSocket::IWebSocketMessage& message) {
            inbox.Receive(message.GetData());
        });
        client.Run();
        client.Send(greeting);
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
        fresh.inbox.WaitFor(2);
        if (fresh.inbox.Last() != expected) {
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

// Each side's best time for the same work against the Beast echo server, iteration by iteration,
// and its context switches per round trip over all iterations (the process's, so the echo
// server's threads count on both sides). "floor" is the ratio that a client delivering its
// messages on a thread of its own reaches at best (BeastWorkerClient): the hand-over from that
// thread to the caller costs a wake-up that the peer, reading on the caller's thread, does not pay.
struct BeastTally {
    double ours = 1e9, peer = 1e9, worker = 1e9;
    long oursSwitches = 0, peerSwitches = 0, workerSwitches = 0;
    long trips = 0;
    // `workerNow`: left out where no client of the floor's shape ran.
    void Add(double oursNow, double peerNow, double workerNow = 1e9)
    {
        ours = std::min(ours, oursNow);
        peer = std::min(peer, peerNow);
        worker = std::min(worker, workerNow);
    }
    // `work` timed, its context switches added to `switches`.
    template <typename Work> static double Measure(long& switches, Work work)
    {
        const long before = NyxBench::ContextSwitches();
        const double seconds = NyxBench::Timed(work);
        switches += NyxBench::ContextSwitches() - before;
        return seconds;
    }
    void Report(benchmark::State& state, double goal) const
    {
        state.counters["ratio"] = peer / ours;
        state.counters["goal"] = goal;
        state.counters["ours_switches_per_trip"] = static_cast<double>(oursSwitches) / trips;
        state.counters["peer_switches_per_trip"] = static_cast<double>(peerSwitches) / trips;
        if (worker == 1e9)
            return;
        state.counters["floor"] = peer / worker;
        state.counters["floor_switches_per_trip"] = static_cast<double>(workerSwitches) / trips;
    }
};

// `trips` round trips of `text` through one client of each kind, returning each side's time.
void RoundTripsBesideBeast(benchmark::State& state, size_t size, int trips, double goal)
{
    NyxBench::BeastEchoServer server;
    const std::string text(size, 'x');
    const NyxStringT<wchar_t> message(std::wstring(size, L'x'));
    Session session(server.Port(), L"/", L"hello");
    NyxBench::BeastClient peer(server.Port());
    NyxBench::BeastWorkerClient worker(server.Port(), text);
    BeastTally tally;
    size_t received = 1;
    for (auto _ : state) {
        const double ours = BeastTally::Measure(tally.oursSwitches, [&] {
            for (int i = 0; i < trips; ++i) {
                session.client.Send(message);
                session.inbox.WaitFor(++received);
            }
        });
        bool complete = true;
        const double theirs = BeastTally::Measure(tally.peerSwitches, [&] {
            for (int i = 0; i < trips; ++i)
                complete = peer.RoundTrip(text) == size && complete;
        });
        const double floor = BeastTally::Measure(tally.workerSwitches, [&] {
            for (int i = 0; i < trips; ++i)
                complete = worker.RoundTrip() == size && complete;
        });
        tally.trips += trips;
        if (session.inbox.Last().GetLength() != static_cast<int>(size) || !complete) {
            state.SkipWithError("an echo came back altered");
            return;
        }
        state.SetIterationTime(ours);
        tally.Add(ours, theirs, floor);
    }
    state.counters["ours_per_s"] = trips / tally.ours;
    state.counters["peer_per_s"] = trips / tally.peer;
    tally.Report(state, goal);
}

void BM_RoundTrips100BytesBesideBeast(benchmark::State& state)
{
    RoundTripsBesideBeast(state, 100, kRoundTrips, 0.9);
}

void BM_Echo64KiBBesideBeast(benchmark::State& state)
{
    RoundTripsBesideBeast(state, 64 * 1024, 500, 0.7);
}

// Runs `work(i)` on `count` threads at once until the last is done.
template <typename Work> void OnThreads(int count, Work work)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&work, i] { work(i); });
    for (std::thread& thread : threads)
        thread.join();
}

constexpr int kTripsOfAllClients = 4000;

// A session whose receive handler answers each echo with the next message until its round trips
// are made, and only then wakes the thread that started them.
class RelaySession {
  public:
    RelaySession(int port, NyxStringT<wchar_t> text) : message(std::move(text))
    {
        client.SetHost(L"127.0.0.1");
        client.SetPort(port);
        client.SetPath(L"/");
        client.SetOnRecvHandler([this](const NyxWeb::WebSocket::IWebSocketMessage& echo) {
            if (echo.GetData().GetLength() != message.GetLength())
                altered = true;
            if (left.fetch_sub(1) > 1)
                client.Send(message);
            else
                Finish();
        });
        client.Run();
        RoundTrips(1);
    }
    // Makes `trips` round trips, each echo answered from the handler; false if one came back altered.
    bool RoundTrips(int trips)
    {
        std::unique_lock lock(mutex);
        const int started = finished;
        left = trips;
        lock.unlock();
        client.Send(message);
        lock.lock();
        if (!done.wait_for(lock, std::chrono::seconds(30), [&] { return finished != started; }))
            throw std::runtime_error("a message did not come back");
        return !altered;
    }

  private:
    void Finish()
    {
        std::lock_guard lock(mutex);
        ++finished;
        done.notify_all();
    }

    const NyxStringT<wchar_t> message;
    std::atomic<int> left{0};
    std::atomic<bool> altered{false};
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    NyxWeb::WebSocket::Client client; // last: its worker is joined before the rest goes
};

// 100-byte round trips of `clients` relaying sessions at once beside as many Beast clients, each
// on a thread of its own; "ours" and "peer" are round trips per second of all of them.
void RelayedRoundTripsBesideBeast(benchmark::State& state, int clients, int tripsEach)
{
    NyxBench::BeastEchoServer server;
    const std::string text(100, 'x');
    std::vector<std::unique_ptr<RelaySession>> sessions;
    std::vector<std::unique_ptr<NyxBench::BeastClient>> peers;
    for (int i = 0; i < clients; ++i) {
        sessions.push_back(std::make_unique<RelaySession>(server.Port(), NyxStringT<wchar_t>(std::wstring(100, L'x'))));
        peers.push_back(std::make_unique<NyxBench::BeastClient>(server.Port()));
    }
    BeastTally tally;
    std::atomic<bool> whole{true};
    for (auto _ : state) {
        const double ours = BeastTally::Measure(tally.oursSwitches, [&] {
            OnThreads(clients, [&](int i) {
                if (!sessions[i]->RoundTrips(tripsEach))
                    whole = false;
            });
        });
        const double theirs = BeastTally::Measure(tally.peerSwitches, [&] {
            OnThreads(clients, [&](int i) {
                for (int trip = 0; trip < tripsEach; ++trip)
                    if (peers[i]->RoundTrip(text) != text.size())
                        whole = false;
            });
        });
        if (!whole)
            return state.SkipWithError("an echo came back altered");
        tally.trips += static_cast<long>(tripsEach) * clients;
        state.SetIterationTime(ours);
        // A relaying client has no hand-over to a caller, so no floor of that shape to show.
        tally.Add(ours, theirs);
    }
    state.counters["ours"] = tripsEach * clients / tally.ours;
    state.counters["peer"] = tripsEach * clients / tally.peer;
    tally.Report(state, 0.9);
}

void BM_RoundTrips100BytesFromTheHandlerBesideBeast(benchmark::State& state)
{
    RelayedRoundTripsBesideBeast(state, 1, kRoundTrips);
}


// `clients` sessions of each kind in this process, each making its share of 100-byte round trips
// at the same time as the others; "ours" and "peer" are round trips per second of all of them.
void BM_RoundTripsByClients(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    const int tripsEach = kTripsOfAllClients / clients;
    const int trips = tripsEach * clients;
    NyxBench::BeastEchoServer server;
    const std::string text(100, 'x');
    const NyxStringT<wchar_t> message(std::wstring(100, L'x'));
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::unique_ptr<NyxBench::BeastClient>> peers;
    std::vector<std::unique_ptr<NyxBench::BeastWorkerClient>> workers;
    for (int i = 0; i < clients; ++i) {
        sessions.push_back(std::make_unique<Session>(server.Port(), L"/", L"hello"));
        peers.push_back(std::make_unique<NyxBench::BeastClient>(server.Port()));
        workers.push_back(std::make_unique<NyxBench::BeastWorkerClient>(server.Port(), text));
    }
    std::vector<size_t> received(clients, 1);
    BeastTally tally;
    for (auto _ : state) {
        auto oursEach = [&](int i) {
            for (int trip = 0; trip < tripsEach; ++trip) {
                sessions[i]->client.Send(message);
                sessions[i]->inbox.WaitFor(++received[i]);
            }
        };
        auto theirsEach = [&](int i) {
            for (int trip = 0; trip < tripsEach; ++trip)
                peers[i]->RoundTrip(text);
        };
        const double ours = BeastTally::Measure(tally.oursSwitches, [&] { OnThreads(clients, oursEach); });
        auto workersEach = [&](int i) {
            for (int trip = 0; trip < tripsEach; ++trip)
                workers[i]->RoundTrip();
        };
        const double theirs =
            BeastTally::Measure(tally.peerSwitches, [&] { OnThreads(clients, theirsEach); });
        const double floor =
            BeastTally::Measure(tally.workerSwitches, [&] { OnThreads(clients, workersEach); });
        tally.trips += trips;
        state.SetIterationTime(ours);
        tally.Add(ours, theirs, floor);
    }
    state.counters["ours"] = trips / tally.ours;
    state.counters["peer"] = trips / tally.peer;
    tally.Report(state, 0.9);
    state.SetLabel("plot:ws-round-trips-by-clients");
}

void BM_RoundTripsFromTheHandlerByClients(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    RelayedRoundTripsBesideBeast(state, clients, kTripsOfAllClients / clients);
    state.SetLabel("plot:ws-round-trips-from-the-handler-by-clients");
}

BENCHMARK(BM_RoundTrips100Bytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OneWay64KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RoundTrips100BytesBesideBeast)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Echo64KiBBesideBeast)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RoundTrips100BytesFromTheHandlerBesideBeast)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_RoundTripsFromTheHandlerByClients)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_RoundTripsByClients)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
