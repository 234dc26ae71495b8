// WinPort's WinINet beside curl, in one run, against one local nginx that this program starts:
//   - static files of 1, 64 and 512 MiB through InternetReadFile with 64 KiB reads, beside
//     `curl -o /dev/null` of the same URL (counter "ratio" of throughputs, goal >= 0.9 at every
//     size; the figure "download-time-by-size" in seconds), with the peak resident size during our
//     download (counter "peak_rss_MiB", goal < 64);
//   - the same file read with 4 KiB buffers (as the download worker reads), for the cost of one
//     InternetReadFile call (counter "ns_per_call");
//   - 2000 sequential small GETs, each with its own InternetOpenW / InternetConnectW /
//     HttpOpenRequestW as the library makes them, beside libcurl fetching the same 2000 in this
//     process with one reused easy handle (counter "ratio" of requests per second, goal >= 0.8).
// Build in Release (bench/wininet_http.sh does) and run alone on the machine.
#include <benchmark/benchmark.h>
#include <wininet.h>

#include "BenchSupport.h"
#include "CurlPeer.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using NyxBench::PeakResidentMiB;
using NyxBench::ResetPeakResident;
using NyxBench::RunToEnd;
using NyxBench::Timed;

constexpr off_t kBigFile = 512L << 20;
constexpr int kSmallGets = 2000;

// One nginx for the whole run, serving files of 1, 64 and 512 MiB (big.bin is the largest) and a
// 1 KiB file. The files are written out, not sparse: the server's page cache then holds them, where
// reading a hole would make the kernel zero fresh pages for every request.
struct ServedFiles : NyxBench::LocalNginx {
    ServedFiles() : LocalNginx("nyx-wininet-bench-")
    {
        for (off_t mebibytes : {1, 64, 512})
            NyxBench::WritePatternFile(Root() + SizedName(mebibytes), static_cast<size_t>(mebibytes) << 20, Mod253);
        std::filesystem::create_symlink(Root() + SizedName(512), Root() + "/big.bin");
        std::ofstream(Root() + "/small.txt") << std::string(1024, 'x');
    }
    static std::string SizedName(off_t mebibytes) { return "/" + std::to_string(mebibytes) + "MiB.bin"; }

  private:
    static char Mod253(size_t i) { return static_cast<char>(i % 253); }
};

ServedFiles& Server()
{
    static ServedFiles nginx;
    return nginx;
}

struct Handles {
    HINTERNET session = nullptr, connect = nullptr, request = nullptr;
    ~Handles()
    {
        InternetCloseHandle(request);
        InternetCloseHandle(connect);
        InternetCloseHandle(session);
    }
};

// One GET as the library makes it: its own session, connection and request.
void Get(const wchar_t* path, Handles& h)
{
    h.session = InternetOpenW(L"NyxBench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    h.connect = InternetConnectW(h.session, L"127.0.0.1", static_cast<INTERNET_PORT>(Server().Port()),
                                 nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    const wchar_t* accept[] = {L"*/*", nullptr};
    h.request = HttpOpenRequestW(h.connect, L"GET", path, L"HTTP/1.1", nullptr, accept,
                                 INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION, 0);
    if (!HttpSendRequestW(h.request, nullptr, 0, nullptr, 0))
        throw std::runtime_error("HttpSendRequestW failed: " + std::to_string(GetLastError()));
}

size_t ReadAll(HINTERNET request, std::vector<char>& buffer)
{
    size_t total = 0;
    DWORD read = 0;
    while (InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read) && read > 0)
        total += read;
    return total;
}

void BM_DownloadBySize(benchmark::State& state)
{
    const off_t mebibytes = state.range(0);
    const std::string name = ServedFiles::SizedName(mebibytes);
    const std::string url = Server().Url(name);
    const std::wstring path(name.begin(), name.end());
    std::vector<char> buffer(64 * 1024);
    double ours = 0, theirs = 0, peak = 0;
    for (auto _ : state) {
        ResetPeakResident();
        ours += Timed([&] {
            Handles h;
            Get(path.c_str(), h);
            if (ReadAll(h.request, buffer) != static_cast<size_t>(mebibytes << 20))
                throw std::runtime_error("short body");
        });
        peak = std::max(peak, PeakResidentMiB());
        theirs += Timed([&] { RunToEnd({"curl", "-s", "-o", "/dev/null", url}); });
    }
    const double turns = static_cast<double>(state.iterations());
    const double mib = static_cast<double>(mebibytes) * turns;
    state.counters["ours_MiB_per_s"] = mib / ours;
    state.counters["curl_MiB_per_s"] = mib / theirs;
    state.counters["ratio"] = theirs / ours;
    state.counters["goal"] = 0.9;
    state.counters["ours"] = ours / turns;
    state.counters["peer"] = theirs / turns;
    state.counters["peak_rss_MiB"] = peak;
    state.SetLabel("plot:download-time-by-size:seconds");
}
BENCHMARK(BM_DownloadBySize)->ArgName("MiB")->Arg(1)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Download4KiBReads(benchmark::State& state)
{
    std::vector<char> buffer(4096);
    double ours = 0;
    for (auto _ : state)
        ours += Timed([&] {
            Handles h;
            Get(L"/big.bin", h);
            if (ReadAll(h.request, buffer) != static_cast<size_t>(kBigFile))
                throw std::runtime_error("short body");
        });
    double calls = static_cast<double>(kBigFile / 4096) * static_cast<double>(state.iterations());
    state.counters["ours_MiB_per_s"] =
        static_cast<double>(kBigFile >> 20) * static_cast<double>(state.iterations()) / ours;
    state.counters["ns_per_call"] = ours * 1e9 / calls;
}
BENCHMARK(BM_Download4KiBReads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SmallGets2000(benchmark::State& state)
{
    const std::string url = Server().Url("/small.txt");
    NyxBench::CurlGetter curl;
    std::vector<char> buffer(4096);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += Timed([&] {
            for (int i = 0; i < kSmallGets; ++i) {
                Handles h;
                Get(L"/small.txt", h);
                if (ReadAll(h.request, buffer) != 1024)
                    throw std::runtime_error("short body");
            }
        });
        theirs += Timed([&] {
            for (int i = 0; i < kSmallGets; ++i)
                if (curl.Get(url).size() != 1024)
                    throw std::runtime_error("short body");
        });
    }
    double requests = static_cast<double>(kSmallGets) * static_cast<double>(state.iterations());
    state.counters["ours_req_per_s"] = requests / ours;
    state.counters["libcurl_req_per_s"] = requests / theirs;
    state.counters["ratio"] = theirs / ours;
    state.counters["goal"] = 0.8;
}
BENCHMARK(BM_SmallGets2000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
