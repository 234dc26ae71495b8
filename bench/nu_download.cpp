// A 512 MiB network-update download through NU_GetURLEx into a file, side by side with
// `curl -o FILE` of the same URL from the same local nginx, in one run; both write a new file each
// turn. The counter "ratio" is the NU throughput over curl's (goal: at least 1.0).
#include "NUBackgroundInterface.h"
#include "NUSession.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using NyxBench::Seconds;

constexpr size_t FileSize = size_t(512) << 20;

char Letter(size_t i)
{
    return static_cast<char>('a' + i % 26);
}

void BM_NUGetURLExVersusCurl(benchmark::State& state)
{
    NyxBench::LocalNginx nginx("nu_bench_");
    NyxBench::WritePatternFile(nginx.Root() + "/big.bin", FileSize, Letter);
    const std::string served = nginx.Url("/big.bin");
    const std::wstring url(served.begin(), served.end());
    const std::string nuFile = nginx.Path("nu.bin");
    const std::wstring nuPath(nuFile.begin(), nuFile.end());
    const std::string curlFile = nginx.Path("curl.bin");
    const std::string curl = "curl -s -o '" + curlFile + "' '" + served + "'";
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
        std::remove(curlFile.c_str());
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
    state.counters["goal"] = 1.0;
}

BENCHMARK(BM_NUGetURLExVersusCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
