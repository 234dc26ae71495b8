// Small GETs from many threads at once: every thread calls NyxWeb::Http::Get for a 1 KiB file in a
// loop, beside libcurl in the same process with one easy handle per thread, against one local nginx
// with enough workers not to be the limit. The peer holds a connection per thread, so the library's
// per-server connection limit is raised to the thread count first, as a program that makes its
// requests from that many threads does (WebService::IncreaseConnectionLimits; it is never lowered,
// and the runs go up in threads). Run at 1, 2, 4, 8, 16 and 32 threads (the first
// argument), it is the figure "GET rate by threads": counters "ours" and "peer" are requests per
// second, "ratio" is ours / peer (goal >= 0.7 at 8 threads, >= 0.6 at 32).
#include "HttpHelpers.h"
#include "WebService.h"

#include "BenchSupport.h"
#include "CurlPeer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBodySize = 1024;
constexpr int kServerWorkers = 8;
// Requests per turn and side, shared out among the threads.
constexpr int kRequests = 8000;

char Mod251(size_t i)
{
    return static_cast<char>(i % 251);
}

// One nginx for the whole run, serving the small file; stopped (and its folder removed) at exit.
struct ServedFile : NyxBench::LocalNginx {
    ServedFile() : LocalNginx("http_threads_bench_", kServerWorkers)
    {
        NyxBench::WritePatternFile(Root() + "/small.bin", kBodySize, Mod251);
    }
};

NyxBench::LocalNginx& Server()
{
    static ServedFile nginx;
    return nginx;
}

// The wall time `threads` threads take to make kRequests requests between them, each thread
// running `work(count)` once; false in `whole` when any body came short or a request failed.
double TimedInThreads(int threads, const std::function<bool(int)>& work, bool& whole)
{
    std::latch ready(threads + 1);
    std::atomic<bool> allWhole{true};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            const int count = kRequests / threads + (t < kRequests % threads ? 1 : 0);
            ready.arrive_and_wait();
            try {
                if (!work(count))
                    allWhole = false;
            } catch (const std::exception&) {
                allWhole = false;
            }
        });
    const auto start = std::chrono::steady_clock::now();
    ready.arrive_and_wait();
    for (std::thread& thread : pool)
        thread.join();
    whole = allWhole;
    return NyxBench::Seconds(std::chrono::steady_clock::now() - start);
}

void BM_SmallGetsInThreads(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    NyxWeb::WebService::IncreaseConnectionLimits(static_cast<unsigned>(threads));
    const std::string url = Server().Url("/small.bin");
    const NyxStringT<wchar_t> wideUrl(url.c_str());
    auto ours = [&](int count) {
        bool whole = true;
        for (int i = 0; i < count; ++i)
            whole = NyxWeb::Http::Get(wideUrl, 0x0400, {}).GetResponseData().size() == kBodySize && whole;
        return whole;
    };
    auto peer = [&](int count) {
        NyxBench::CurlGetter curl;
        bool whole = true;
        for (int i = 0; i < count; ++i)
            whole = curl.Get(url).size() == kBodySize && whole;
        return whole;
    };
    double ourTime = 0, peerTime = 0;
    for (auto _ : state) {
        bool ourWhole = true, peerWhole = true;
        const double our = TimedInThreads(threads, ours, ourWhole);
        peerTime += TimedInThreads(threads, peer, peerWhole);
        if (!ourWhole || !peerWhole)
            return state.SkipWithError("a body did not arrive whole");
        state.SetIterationTime(our);
        ourTime += our;
    }
    const double requests = kRequests * static_cast<double>(state.iterations());
    state.counters["ours"] = requests / ourTime;
    state.counters["peer"] = requests / peerTime;
    state.counters["ratio"] = peerTime / ourTime;
    if (threads == 8)
        state.counters["goal"] = 0.7;
    else if (threads == 32)
        state.counters["goal"] = 0.6;
    state.SetLabel("plot:get-rate-by-threads");
}
BENCHMARK(BM_SmallGetsInThreads)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
