// Soak: 100 threads calling NyxWeb::Http::Get at once against one local nginx, 100 000 requests in
// all (a tenth with --quick), each body checked byte for byte. The first tenth of the requests is the
// warm-up (the connection pool fills, the allocator's per-thread arenas appear); from there to the
// end the heap in use may grow by at most 2 MiB, the resident size by at most 16 MiB (arenas that
// the threads of the second phase meet in a different order fragment differently) and
// descriptors and threads not at all.
#include "HttpHelpers.h"

#include "BenchSupport.h"
#include "Soak.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 100;
constexpr size_t kBodySize = 4096;

char Mod251(size_t i)
{
    return static_cast<char>(i % 251);
}

// `requests` Gets spread over kThreads threads, all started at once.
void Phase(NyxBench::Soak::Run& run, const NyxStringT<wchar_t>& url, int requests)
{
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            while (next.fetch_add(1) < requests) {
                const NyxWeb::Http::Response response = NyxWeb::Http::Get(url, 0x0400, {});
                if (!response.IsSuccessful()) {
                    run.Fail("status " + std::to_string(response.GetStatusCode()) + ": " +
                             NyxStringT<char>(response.GetErrorMessage()).GetString());
                    continue;
                }
                const std::vector<uint8_t>& body = response.GetResponseData();
                bool same = body.size() == kBodySize;
                for (size_t i = 0; same && i < kBodySize; ++i)
                    same = body[i] == static_cast<uint8_t>(Mod251(i));
                if (!same)
                    run.Fail("a body of " + std::to_string(body.size()) + " bytes differs from the file");
            }
        });
    for (auto& thread : threads)
        thread.join();
}

} // namespace

int main(int argc, char** argv)
{
    const int total = NyxBench::Soak::Count(argc, argv, 100000);
    NyxBench::Soak::Run run("soak_http_get", total);
    NyxBench::LocalNginx nginx("soak_http_");
    NyxBench::Soak::WriteFile(nginx.Root() + "/body.bin", kBodySize, Mod251);
    const std::string served = nginx.Url("/body.bin");
    const NyxStringT<wchar_t> url(served.c_str());

    run.Start();
    Phase(run, url, total / 10);
    run.WarmedUp();
    Phase(run, url, total - total / 10);
    run.End();
    run.Note(std::to_string(kThreads) + " threads, " + std::to_string(kBodySize) + "-byte body");
    return run.Report({16, 2, 0, 0});
}
