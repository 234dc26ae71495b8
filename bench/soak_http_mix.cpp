// Soak: the HTTP client's other roads under load, against tests/servers/http_behaviour_server.py:
// ten threads make 5000 requests in all (a tenth with --quick), by turns a text Post, a multipart
// Post with a file part, a Head, a Resolve through two redirects, a chunked body, an answer that
// closes its connection, a reply that is not HTTP, a 500 and a 401 that nobody answers. Each result
// is checked for what that road must give. The first tenth is the warm-up; from there to the end
// the heap in use may grow by at most 2 MiB, the resident size by at most 8 MiB, threads not at
// all, and descriptors from the start only by WinPort's pool limit.
#include "HttpHelpers.h"

#include "Soak.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 10;
constexpr int kKinds = 9;

const char* const kKindNames[kKinds] = {"text post", "multipart post", "head",       "resolve", "chunked",
                                        "close",     "not HTTP",       "status 500", "401"};

NyxStringT<wchar_t> Wide(const std::string& text)
{
    return NyxStringT<wchar_t>(text.c_str());
}

// One request of kind `kind`; an empty text when it gave what it must, else what it gave.
std::string OneRequest(const std::string& base, int kind, const std::vector<uint8_t>& file)
{
    using namespace NyxWeb::Http;
    const auto status = [](const Response& r) {
        return "status " + std::to_string(r.GetStatusCode()) + " " +
               NyxStringT<char>(r.GetErrorMessage()).GetString();
    };
    switch (kind) {
    case 0: {
        const Response r = Post(Wide(base + "/echo"), L"hello", nullptr, 0x0400, {});
        const NyxStringT<char> text(r.GetResponseString());
        return r.IsSuccessful() && std::string(text.GetString()).find("68656c6c6f") != std::string::npos
                   ? ""
                   : status(r);
    }
    case 1: {
        FormData::Multipart body;
        body.AddPart("title", std::make_unique<FormData::SimplePart>("a picture"));
        body.AddPart("file", std::make_unique<FormData::FilePart>(NyxUtils::MemStream::OpenOnRef(file),
                                                                  "picture.bin", "image/png"));
        const Response r = Post(Wide(base + "/echo"), body, 0x0400, {}, true);
        // The file's bytes are 0..255 over and over: their hex shows up in the echoed body.
        const NyxStringT<char> text(r.GetResponseString());
        return r.IsSuccessful() && std::string(text.GetString()).find("fdfeff000102") != std::string::npos
                   ? ""
                   : status(r);
    }
    case 2: {
        const Response r = Head(Wide(base + "/bytes/1000"), 0x0400, {});
        return r.IsSuccessful() && r.GetResponseData().empty() ? "" : status(r);
    }
    case 3: {
        const NyxStringT<wchar_t> end =
            Resolve(Wide(base + "/redirect/302?to=/redirect/301%3Fto%3D/bytes/10"), nullptr);
        return end == Wide(base + "/bytes/10") ? ""
                                               : "ended at " + std::string(NyxStringT<char>(end).GetString());
    }
    case 4: {
        const Response r = Get(Wide(base + "/chunked/20000?piece=999"), 0x0400, {});
        return r.IsSuccessful() && r.GetResponseData().size() == 20000 ? "" : status(r);
    }
    case 5: {
        const Response r = Get(Wide(base + "/close"), 0x0400, {});
        return r.IsSuccessful() && r.GetResponseData().size() == 3 ? "" : status(r);
    }
    case 6: {
        const Response r = Get(Wide(base + "/garbage"), 0x0400, {});
        return r.IsSuccessful() ? status(r) : "";
    }
    case 7: {
        const Response r = Get(Wide(base + "/status/500"), 0x0400, {});
        return r.GetStatusCode() == 500 && !r.IsSuccessful() ? "" : status(r);
    }
    default: {
        const Response r = Get(Wide(base + "/basic/who/secret"), 0x0400, {});
        return r.GetStatusCode() == 401 && !r.IsSuccessful() ? "" : status(r);
    }
    }
}

void Phase(NyxBench::Soak::Run& run, const std::string& base, int requests, const std::vector<uint8_t>& file)
{
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int n = next.fetch_add(1); n < requests; n = next.fetch_add(1)) {
                const std::string wrong = OneRequest(base, n % kKinds, file);
                if (!wrong.empty())
                    run.Fail(std::string(kKindNames[n % kKinds]) + ": " + wrong);
            }
        });
    for (auto& thread : threads)
        thread.join();
}

} // namespace

int main(int argc, char** argv)
{
    const int total = NyxBench::Soak::Count(argc, argv, 5000);
    NyxBench::Soak::Run run("soak_http_mix", total);
    NyxBench::Soak::PythonServer server("http_behaviour_server.py", {});
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    std::vector<uint8_t> file(20000);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i % 256);

    run.Start();
    Phase(run, base, total / 10, file);
    run.WarmedUp();
    Phase(run, base, total - total / 10, file);
    run.End();
    run.Note(std::to_string(kThreads) + " threads, " + std::to_string(kKinds) + " kinds of request by turns");
    // WinPort keeps at most 6 connections to one server, each on a lane with a wake-up socket
    // pair, and up to 4 lanes without a connection (a wake-up pair each).
    return run.Report({8, 2, 0, 0, 6 * 3 + 4 * 2});
}
