// A 256 MiB upload and download through the library's FTP entry points (FTP_FtpFile,
// FTP_FtpGetFile, each waited for through its done notification) against a local vsftpd (a C
// server, so the server is not what limits), side by side with curl's FTP doing the same in the same
// run and the same mode (active, as the library's transfers are). The counter "ratio" is our
// throughput over curl's (goal: at least 0.9).
#include "FtpSession.h"
#include "NUNotify.h"

#include "BenchSupport.h"

#include <afxwin.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

constexpr UINT kNotifyMessage = WM_APP + 7;

// Reads the window's notifications until a done arrives (false after two minutes).
bool WaitForDone(CWnd& window)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
        MSG message;
        if (!PeekMessageW(&message, window.m_hWnd, 0, 0, PM_REMOVE)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if (message.message != kNotifyMessage)
            continue;
        if (message.wParam == NU_NOTIFY_TEXT)
            delete reinterpret_cast<NyxStringT<wchar_t>*>(message.lParam);
        else if (message.wParam == NU_NOTIFY_DONE)
            return true;
    }
    return false;
}

// One whole transfer through an FTP session of its own, file to file as curl does it; false when
// anything failed.
bool Transfer(bool upload)
{
    Server& server = TheServer();
    CWnd window;
    window.CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr);
    CNUFtpSession* session = FTP_BeginSession(nullptr, nullptr, nullptr, L"127.0.0.1",
                                              static_cast<unsigned>(server.Port()), L"anonymous", L"");
    if (!session)
        return false;
    FTP_SetNotifyWindow(session, &window, kNotifyMessage);
    const std::string local = server.Path(upload ? "local.bin" : "down.bin");
    const std::wstring localPath(local.begin(), local.end());
    (upload ? FTP_FtpFile : FTP_FtpGetFile)(session, upload ? L"up.bin" : L"big.bin", localPath.c_str());
    const bool ok = WaitForDone(window) && session->m_pRecord->m_nStatus == 200;
    FTP_EndSession(session);
    const std::string stored = upload ? server.Path("root/up.bin") : local;
    return ok && std::filesystem::file_size(stored) == FileSize;
}

void BM_FtpVersusCurl(benchmark::State& state)
{
    const bool upload = state.range(0) != 0;
    Server& server = TheServer();
    const std::string curl =
        "curl -s -P 127.0.0.1 " +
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
                if (!Transfer(upload)) {
                    state.SkipWithError("the library's transfer failed");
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
    state.counters["goal"] = 0.9;
}

// Argument: upload (1) or download (0).
BENCHMARK(BM_FtpVersusCurl)
    ->ArgName("upload")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
