// Soak: 100 threads calling NyxWeb::Http::Get at once against one local nginx, 100 000 requests in
// all (a tenth with --quick), each body checked byte for byte; a few of them meet a 404 or a closed
// port. With --tls the same over HTTPS (a fifth of the requests; nginx with a certificate from a
// throwaway authority that SSL_CERT_FILE names). The first tenth of the requests is the
// warm-up (the connection pool fills, the allocator's per-thread arenas appear); from there to the
// end the heap in use may grow by at most 2 MiB, the resident size by at most 16 MiB (arenas that
// the threads of the second phase meet in a different order fragment differently), threads not
// at all, and descriptors from the start only by the connection pool's limit.
#include "HttpHelpers.h"

#include "BenchSupport.h"
#include "Soak.h"

#include <atomic>
#include <cstdlib>
#include <memory>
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

// The three kinds of request: the file, a missing one (404 with nginx's page) and a port nothing
// listens on (refused at connect). One request in 20 asks for the missing file and one in 100 for
// the closed port, so that the error paths run under the same load.
struct Urls {
    NyxStringT<wchar_t> file, missing, refused;
};

struct Tally {
    std::atomic<int> files{0}, missing{0}, refused{0};
};

// `requests` Gets spread over kThreads threads, all started at once.
void Phase(NyxBench::Soak::Run& run, const Urls& urls, int requests, Tally& tally)
{
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int n = next.fetch_add(1); n < requests; n = next.fetch_add(1)) {
                const bool refused = n % 100 == 99, missing = !refused && n % 20 == 19;
                const NyxWeb::Http::Response response = NyxWeb::Http::Get(refused   ? urls.refused
                                                                          : missing ? urls.missing
                                                                                    : urls.file,
                                                                          0x0400, {});
                const std::string what = "request " + std::to_string(n) + ": status " +
                                         std::to_string(response.GetStatusCode()) + " " +
                                         NyxStringT<char>(response.GetErrorMessage()).GetString();
                if (refused) {
                    if (!response.IsFailed() || !response.GetResponseData().empty())
                        run.Fail(what + " from a closed port");
                    ++tally.refused;
                    continue;
                }
                if (missing) {
                    if (response.GetStatusCode() != 404 || response.IsSuccessful() ||
                        response.GetResponseData().empty())
                        run.Fail(what + " for a missing file");
                    ++tally.missing;
                    continue;
                }
                if (!response.IsSuccessful()) {
                    run.Fail(what);
                    continue;
                }
                const std::vector<uint8_t>& body = response.GetResponseData();
                bool same = body.size() == kBodySize;
                for (size_t i = 0; same && i < kBodySize; ++i)
                    same = body[i] == static_cast<uint8_t>(Mod251(i));
                if (!same)
                    run.Fail("a body of " + std::to_string(body.size()) + " bytes differs from the file");
                ++tally.files;
            }
        });
    for (auto& thread : threads)
        thread.join();
}

} // namespace

int main(int argc, char** argv)
{
    const bool tls = NyxBench::Soak::Parse(argc, argv, 0, {"--tls"}).Has("--tls");
    const int total = NyxBench::Soak::Parse(argc, argv, tls ? 20000 : 100000, {"--tls"}).count;
    NyxBench::Soak::Run run(tls ? "soak_https_get" : "soak_http_get", total);
    std::unique_ptr<NyxBench::LocalNginx> plain;
    std::unique_ptr<NyxBench::Soak::TlsNginx> secure;
    std::string root, file, missing;
    if (tls) {
        secure = std::make_unique<NyxBench::Soak::TlsNginx>("soak_https_");
        setenv("SSL_CERT_FILE", secure->CaFile().c_str(), 1); // before any request
        root = secure->Root();
        file = secure->Url("/body.bin");
        missing = secure->Url("/missing.bin");
    } else {
        plain = std::make_unique<NyxBench::LocalNginx>("soak_http_");
        root = plain->Root();
        file = plain->Url("/body.bin");
        missing = plain->Url("/missing.bin");
    }
    NyxBench::Soak::WriteFile(root + "/body.bin", kBodySize, Mod251);
    const std::string closed = std::string(tls ? "https" : "http") +
                               "://127.0.0.1:" + std::to_string(NyxBench::FreePort()) + "/body.bin";
    const Urls urls{NyxStringT<wchar_t>(file.c_str()), NyxStringT<wchar_t>(missing.c_str()),
                    NyxStringT<wchar_t>(closed.c_str())};

    Tally tally;
    run.Start();
    Phase(run, urls, total / 10, tally);
    run.WarmedUp();
    Phase(run, urls, total - total / 10, tally);
    run.End();
    run.Note(std::to_string(kThreads) + " threads; " + std::to_string(tally.files) + " bodies of " +
             std::to_string(kBodySize) + " bytes, " + std::to_string(tally.missing) + " answers 404, " +
             std::to_string(tally.refused) + " refused connections");
    // WinPort keeps at most 6 connections to one server, each on a lane with a wake-up socket pair,
    // and up to 4 lanes without a connection (a wake-up pair each).
    return run.Report({16, 2, 0, 0, 6 * 3 + 4 * 2});
}
