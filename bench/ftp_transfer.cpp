// A 256 MiB upload and download through WinINet's FTP functions against a local vsftpd (a C server,
// so the server is not what limits), in passive and active mode, side by side with curl's FTP doing
// the same in the same run. The counter "ratio" is our throughput over curl's (goal: at least 0.8).
// The piece size is the one given to InternetReadFile / InternetWriteFile: 4069 bytes is what the
// library's FTP transfers use, 64 KiB a roomy one.
#include <wininet.h>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using NyxBench::Seconds;

constexpr size_t FileSize = size_t(256) << 20;

char Letter(size_t i)
{
    return static_cast<char>('a' + i % 26);
}

// Writes the file to download (root/big.bin), the one to upload (local.bin) and vsftpd's
// configuration for anonymous uploads into root/ of `folder`; returns the configuration's path.
std::string ConfigureVsftpd(const NyxBench::ScratchFolder& folder, int port)
{
    const std::string& dir = folder.Dir();
    std::filesystem::create_directories(dir + "/root");
    std::filesystem::create_directories(dir + "/empty");
    NyxBench::WritePatternFile(dir + "/root/big.bin", FileSize, Letter);
    NyxBench::WritePatternFile(dir + "/local.bin", FileSize, Letter);
    const std::string conf = dir + "/vsftpd.conf";
    std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
                        << "\nbackground=NO\nrun_as_launching_user=YES\nanonymous_enable=YES\n"
                           "no_anon_password=YES\nanon_root="
                        << dir
                        << "/root\nwrite_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
                           "local_enable=NO\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                           "connect_from_port_20=NO\npasv_address=127.0.0.1\nsecure_chroot_dir="
                        << dir << "/empty\nxferlog_enable=NO\nsyslog_enable=NO\nvsftpd_log_file=/dev/null\n";
    return conf;
}

// vsftpd in the foreground with anonymous uploads into a folder of its own.
class Server {
  public:
    Server()
        : folder("ftp_bench_"), port(NyxBench::FreePort()),
          process({"/usr/sbin/vsftpd", ConfigureVsftpd(folder, port)}, port)
    {
    }
    int Port() const { return port; }
    std::string Url(const char* name) const { return "ftp://127.0.0.1:" + std::to_string(port) + "/" + name; }
    std::string Path(const char* name) const { return folder.Path(name); }

  private:
    NyxBench::ScratchFolder folder;
    int port;
    NyxBench::ServerProcess process;
};

Server& TheServer()
{
    static Server server;
    return server;
}

// One whole transfer through WinINet, file to file as curl does it; false when anything failed. The
// local file moves in blocks of 1 MiB, as curl's does, so that only the WinINet calls take `piece`.
bool Transfer(bool upload, bool passive, size_t piece)
{
    Server& server = TheServer();
    HINTERNET internet = InternetOpenW(L"bench", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection =
        InternetConnectW(internet, L"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), nullptr, nullptr,
                         INTERNET_SERVICE_FTP, passive ? INTERNET_FLAG_PASSIVE : 0, 0);
    HINTERNET file = connection
                         ? FtpOpenFileW(connection, upload ? L"up.bin" : L"big.bin",
                                        upload ? GENERIC_WRITE : GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0)
                         : nullptr;
    bool ok = file != nullptr;
    const std::string local = server.Path(upload ? "local.bin" : "down.bin");
    const int fd =
        upload ? open(local.c_str(), O_RDONLY) : open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(1 << 20);
    for (bool more = ok; more && ok;) {
        size_t used = 0;
        if (upload) {
            const ssize_t n = read(fd, block.data(), block.size());
            more = n > 0;
            for (size_t at = 0; more && ok && at < static_cast<size_t>(n); at += piece) {
                const DWORD count = static_cast<DWORD>(std::min(piece, static_cast<size_t>(n) - at));
                DWORD done = 0;
                ok = InternetWriteFile(file, block.data() + at, count, &done) && done == count;
            }
        } else {
            while (ok && more && used + piece <= block.size()) {
                DWORD done = 0;
                ok = InternetReadFile(file, block.data() + used, static_cast<DWORD>(piece), &done);
                used += done;
                more = done > 0;
            }
            ok = ok && write(fd, block.data(), used) == static_cast<ssize_t>(used);
        }
    }
    close(fd);
    ok = file && InternetCloseHandle(file) && ok;
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
    return ok;
}

void BM_FtpVersusCurl(benchmark::State& state)
{
    const bool upload = state.range(0) != 0, passive = state.range(1) != 0;
    const size_t piece = static_cast<size_t>(state.range(2));
    Server& server = TheServer();
    const std::string curl =
        "curl -s " + std::string(passive ? "" : "-P 127.0.0.1 ") +
        (upload ? "-T '" + server.Path("local.bin") + "' '" + server.Url("up_curl.bin") + "'"
                : "-o '" + server.Path("down_curl.bin") + "' '" + server.Url("big.bin") + "'");
    double oursTotal = 0, curlTotal = 0;
    bool curlFirst = false;
    for (auto _ : state) {
        // Who goes first alternates, so that neither always meets the other's disk write-back.
        double ours = 0, viaCurl = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = std::chrono::steady_clock::now();
            if ((turn == 0) == curlFirst) {
                if (std::system(curl.c_str()) != 0) {
                    state.SkipWithError("curl failed");
                    return;
                }
                viaCurl = Seconds(std::chrono::steady_clock::now() - start);
            } else {
                if (!Transfer(upload, passive, piece)) {
                    state.SkipWithError("the WinINet transfer failed");
                    return;
                }
                ours = Seconds(std::chrono::steady_clock::now() - start);
            }
        }
        curlFirst = !curlFirst;
        oursTotal += ours;
        curlTotal += viaCurl;
        state.SetIterationTime(ours);
    }
    const double mebibytes =
        static_cast<double>(FileSize) / (1 << 20) * static_cast<double>(state.iterations());
    state.counters["ours_MiBps"] = mebibytes / oursTotal;
    state.counters["curl_MiBps"] = mebibytes / curlTotal;
    state.counters["ratio"] = curlTotal / oursTotal;
}

// Arguments: upload (1) or download (0), passive (1) or active (0), piece size.
BENCHMARK(BM_FtpVersusCurl)
    ->ArgNames({"upload", "passive", "piece"})
    ->ArgsProduct({{0, 1}, {1, 0}, {4069, 65536}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
