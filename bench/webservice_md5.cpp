// The library's MD5 beside OpenSSL's on the same bytes: 8 KiB blocks and one 256 MiB buffer.
#include "WebServiceMd5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

// Times two MD5 implementations over one shared buffer of generated bytes, which grows to the
// largest size asked for, and reports each as bytes per second.
const std::vector<uint8_t>& Bytes(size_t size)
{
    static std::vector<uint8_t> data;
    if (data.size() < size) {
        data.resize(size);
        // A byte depends on its index alone (index 1 gives 187), so refilling for a larger size
        // leaves the shorter prefix unchanged.
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    return data;
}

void Own(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    // The buffer may be longer than this run needs, so the hash takes `size`, not `data.size()`.
    const auto& data = Bytes(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(NyxWeb::WebService::Md5::Of(data.data(), size));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void OpenSsl(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    const auto& data = Bytes(size);
    unsigned char digest[16];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), size, digest, &len, EVP_md5(), nullptr);
        // Keeps the digest observable, so the compiler cannot drop it as unused.
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

} // namespace

BENCHMARK(Own)->Arg(8 << 10)->Arg(256 << 20);
BENCHMARK(OpenSsl)->Arg(8 << 10)->Arg(256 << 20);
