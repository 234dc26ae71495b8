// The HTTP client beside the peers a user would pick, in one run, against one local nginx:
//   - Get + GetResponseData of a 512 MiB file, beside libcurl downloading it into a buffer reserved
//     at the body's size (counter "ratio", goal >= 0.9), with how far the process's resident size
//     rose during our download (counter "rss_growth_MiB", goal <= 1.05 x body);
//   - Multipart::WriteTo with a 256 MiB file part, beside a plain memcpy of the same size into fresh
//     memory (counter "ratio", goal >= 0.95);
//   - 2000 sequential Gets of a 1 KiB file, each with a fresh session as the library makes it, beside
//     libcurl fetching the same 2000 in this process with one reused easy handle (counter "ratio"
//     of requests per second, goal >= 0.8).
#include "HttpHelpers.h"

#include "BenchSupport.h"
#include "CurlPeer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using NyxBench::LocalNginx;
using NyxBench::PeakResidentMiB;
using NyxBench::ResetPeakResident;
using NyxBench::Timed;

constexpr size_t kMiB = size_t(1) << 20;
constexpr size_t kBigFile = 512 * kMiB;
constexpr size_t kFilePart = 256 * kMiB;
constexpr int kSmallGets = 2000;

// Both sides' times over the iterations; ours is the benchmark's own time.
struct SideBySide {
    double ours = 0, theirs = 0;
    void Add(benchmark::State& state, double our, double their)
    {
        state.SetIterationTime(our);
        ours += our;
        theirs += their;
    }
    double Ratio() const { return theirs / ours; }
};

// The file bodies: bytes 0 to 250 over and over.
char Mod251(size_t i)
{
    return static_cast<char>(i % 251);
}

NyxStringT<wchar_t> Wide(const std::string& text)
{
    return NyxStringT<wchar_t>(text.c_str());
}

size_t AppendToVector(char* data, size_t size, size_t count, void* target)
{
    auto& bytes = *static_cast<std::vector<uint8_t>*>(target);
    bytes.insert(bytes.end(), data, data + size * count);
    return size * count;
}

// The peer: one libcurl easy handle downloading `url` into memory reserved at the body's size.
double TimedLibcurlIntoReservedBuffer(benchmark::State& state, const std::string& url, size_t size)
{
    return Timed([&] {
        std::vector<uint8_t> body;
        body.reserve(size);
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendToVector);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(easy) != CURLE_OK || body.size() != size)
            state.SkipWithError("libcurl's download failed");
        curl_easy_cleanup(easy);
    });
}

void BM_GetResponseDataVersusCurl(benchmark::State& state)
{
    LocalNginx nginx("http_bench_");
    NyxBench::WritePatternFile(nginx.Root() + "/big.bin", kBigFile, Mod251);
    const NyxStringT<wchar_t> url = Wide(nginx.Url("/big.bin"));
    SideBySide times;
    double growth = 0;
    for (auto _ : state) {
        ResetPeakResident();
        const double before = NyxBench::ResidentMiB();
        size_t size = 0;
        const double took = Timed([&] {
            const NyxWeb::Http::Response response = NyxWeb::Http::Get(url, 0x0400, {});
            size = response.GetResponseData().size();
        });
        growth = std::max(growth, PeakResidentMiB() - before);
        if (size != kBigFile)
            return state.SkipWithError("the body did not arrive whole");
        times.Add(state, took, TimedLibcurlIntoReservedBuffer(state, nginx.Url("/big.bin"), kBigFile));
    }
    const double mebibytes = static_cast<double>(kBigFile / kMiB) * static_cast<double>(state.iterations());
    state.counters["ours_MiBps"] = mebibytes / times.ours;
    state.counters["libcurl_MiBps"] = mebibytes / times.theirs;
    state.counters["ratio"] = times.Ratio();
    state.counters["goal"] = 0.9;
    state.counters["rss_growth_MiB"] = growth;
    state.counters["rss_goal_MiB"] = 1.05 * static_cast<double>(kBigFile / kMiB);
}

void BM_MultipartWriteToVersusMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> file(kFilePart);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i % 251);
    NyxUtils::Stream stream = NyxUtils::MemStream::OpenOnRef(file);
    NyxWeb::Http::FormData::Multipart body;
    body.AddPart("title", std::make_unique<NyxWeb::Http::FormData::SimplePart>("a picture"));
    body.AddPart("file",
                 std::make_unique<NyxWeb::Http::FormData::FilePart>(stream, "picture.bin", "image/png"));
    SideBySide times;
    for (auto _ : state) {
        stream.Seek(0);
        size_t written = 0;
        const double took = Timed([&] {
            NyxUtils::Memory::Buffer buffer;
            body.WriteTo(buffer);
            written = buffer.GetSize();
        });
        if (written < kFilePart)
            return state.SkipWithError("the file part was not written");
        const double copy = Timed([&] {
            std::unique_ptr<uint8_t[]> target(new uint8_t[kFilePart]);
            std::memcpy(target.get(), file.data(), kFilePart);
            benchmark::DoNotOptimize(target.get());
        });
        times.Add(state, took, copy);
    }
    const double megabytes = static_cast<double>(kFilePart) / 1e6 * static_cast<double>(state.iterations());
    state.counters["writeto_MBps"] = megabytes / times.ours;
    state.counters["memcpy_MBps"] = megabytes / times.theirs;
    state.counters["ratio"] = times.Ratio();
    state.counters["goal"] = 0.95;
}

void BM_SequentialSmallGetsVersusCurl(benchmark::State& state)
{
    LocalNginx nginx("http_bench_");
    NyxBench::WritePatternFile(nginx.Root() + "/small.bin", 1024, Mod251);
    const std::string url = nginx.Url("/small.bin");
    const NyxStringT<wchar_t> wideUrl = Wide(url);
    NyxBench::CurlGetter curl;
    SideBySide times;
    for (auto _ : state) {
        bool whole = true;
        const double took = Timed([&] {
            for (int i = 0; i < kSmallGets; ++i)
                whole = NyxWeb::Http::Get(wideUrl, 0x0400, {}).GetResponseData().size() == 1024 && whole;
        });
        const double theirs = Timed([&] {
            for (int i = 0; i < kSmallGets; ++i)
                whole = curl.Get(url).size() == 1024 && whole;
        });
        if (!whole)
            return state.SkipWithError("a body did not arrive whole");
        times.Add(state, took, theirs);
    }
    const double requests = kSmallGets * static_cast<double>(state.iterations());
    state.counters["ours_rps"] = requests / times.ours;
    state.counters["libcurl_rps"] = requests / times.theirs;
    state.counters["ratio"] = times.Ratio();
    state.counters["goal"] = 0.8;
}

BENCHMARK(BM_GetResponseDataVersusCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MultipartWriteToVersusMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SequentialSmallGetsVersusCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
