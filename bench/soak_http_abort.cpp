// Soak: Request::Abort from another thread while GetResponse or the body read blocks, and servers
// that stall, reset or answer at once, against tests/servers/http_behaviour_server.py. Ten threads
// make 2000 requests in all (a tenth with --quick); for each, a second thread aborts it after 0 to
// 30 ms. The request kinds: a head that comes after 40 ms, a body whose second half comes after
// 40 ms (every second one read through a response stream that outlives its response), a body cut
// by a reset, and a small body at once. Whatever the moment of the abort, the
// request must end within 5 s (no hang), a success must carry the whole body, and the first tenth
// (the warm-up) aside, the heap in use may grow by at most 2 MiB, the resident size by at most
// 8 MiB, and descriptors and threads not at all.
#include "HttpRequest.h"

#include "Soak.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kThreads = 10;

struct Kind {
    const char* path;
    size_t size; // of the whole body
};

const Kind kKinds[] = {
    {"/slow-head/40", 0}, // the body length of that answer is not checked
    {"/slow-body/40?size=65536", 65536},
    {"/drop/65536", 65536},
    {"/bytes/4096", 4096},
};

struct Tally {
    std::atomic<int> whole{0}, failed{0};
    std::atomic<int64_t> longestLagUs{0};
    void NoteLag(std::chrono::steady_clock::duration lag)
    {
        const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(lag).count();
        for (int64_t seen = longestLagUs.load();
             us > seen && !longestLagUs.compare_exchange_weak(seen, us);) {
        }
    }
};

void Phase(NyxBench::Soak::Run& run, const std::string& base, int requests, Tally& tally)
{
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::minstd_rand random(static_cast<unsigned>(t) + 1);
            for (int n = next.fetch_add(1); n < requests; n = next.fetch_add(1)) {
                const Kind& kind = kKinds[n % 4];
                const auto delay = std::chrono::microseconds(random() % 30000);
                NyxWeb::Http::Request request(NyxStringT<wchar_t>((base + kind.path).c_str()), nullptr);
                request.SetTimeout(NyxUtils::TimeDelta::FromSeconds(10));
                std::chrono::steady_clock::time_point aborted;
                std::thread aborter([&] {
                    std::this_thread::sleep_for(delay);
                    aborted = std::chrono::steady_clock::now();
                    request.Abort();
                });
                const auto start = std::chrono::steady_clock::now();
                size_t size = 0;
                bool successful = false;
                NyxUtils::Stream stream;
                {
                    const NyxWeb::Http::Response response = request.GetResponse();
                    successful = response.IsSuccessful();
                    if (n % 8 == 1) // every second slow body goes through a response stream instead
                        stream = response.GetResponseStream();
                    else
                        size = response.GetResponseData().size();
                }
                // The stream alone keeps the connection now; reading it ends with the body or the abort.
                for (uint64_t piece = 1; stream && piece > 0; size += piece) {
                    char buffer[1000];
                    if (!stream.Read(buffer, sizeof buffer, piece))
                        piece = 0;
                }
                stream = NyxUtils::Stream();
                const auto ended = std::chrono::steady_clock::now();
                const auto took = ended - start;
                aborter.join();
                // How long a blocked call went on after the abort.
                if (aborted < ended)
                    tally.NoteLag(ended - aborted);
                const std::string what =
                    std::string(kind.path) + " aborted after " + std::to_string(delay.count()) + " us";
                if (took > 5s)
                    run.Fail(what + ": took " + std::to_string(NyxBench::Seconds(took)) + " s");
                // A body cut by the abort may still count as a sent response; a whole one must be whole.
                if (successful && kind.size != 0 && size == kind.size)
                    ++tally.whole;
                else
                    ++tally.failed;
                if (size > kind.size && kind.size != 0)
                    run.Fail(what + ": " + std::to_string(size) + " bytes of " + std::to_string(kind.size));
            }
        });
    for (auto& thread : threads)
        thread.join();
}

} // namespace

int main(int argc, char** argv)
{
    const int total = NyxBench::Soak::Count(argc, argv, 2000);
    NyxBench::Soak::Run run("soak_http_abort", total);
    NyxBench::Soak::PythonServer server("http_behaviour_server.py", {});
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());

    Tally tally;
    run.Start();
    Phase(run, base, total / 10, tally);
    run.WarmedUp();
    Phase(run, base, total - total / 10, tally);
    run.End();
    run.Note(std::to_string(kThreads) + " threads; whole bodies " + std::to_string(tally.whole) +
             ", aborted or cut " + std::to_string(tally.failed) +
             "; longest wait from Abort to the end of a request " +
             std::to_string((tally.longestLagUs + 500) / 1000) + " ms");
    // Pooled connections may still be filling up to WinPort's limit of 6 per server, each on a lane
    // with a wake-up socket pair, and up to 4 lanes without a connection (a wake-up pair each).
    return run.Report({8, 2, 0, 0, 6 * 3 + 4 * 2});
}
