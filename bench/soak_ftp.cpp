// Soak: 200 FTP transfers (a tenth with --quick) in one FTP session against pyftpdlib
// (tests/servers/ftp_server.py): uploads and downloads of a 64 KiB file by turns, each waited for
// through its done notification on a message-only window, every downloaded file compared with the
// uploaded one, the session's log cleared after each; one download in ten asks for a missing file
// (status 401), after which the session must go on. The first tenth of the transfers is the
// warm-up; from there to the end the heap in use may grow by at most 2 MiB, the resident size by at
// most 8 MiB, and descriptors and threads not at all (every transfer's worker ends). The session's
// Internet handle must be the same on every transfer.
#include "FtpSession.h"
#include "NUNotify.h"

#include "BenchSupport.h"
#include "Soak.h"

#include <afxwin.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr UINT kNotifyMessage = WM_APP + 7;
constexpr size_t kFileSize = 64 * 1024;

char Mod253(size_t i)
{
    return static_cast<char>(i * 7 % 253);
}

std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads the window's notifications until a done arrives (false after 30 s), deleting each status
// text as the receiver must.
bool WaitForDone(CWnd& window, int& texts)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        MSG message;
        if (!PeekMessageW(&message, window.m_hWnd, 0, 0, PM_REMOVE)) {
            std::this_thread::sleep_for(200us);
            continue;
        }
        if (message.message != kNotifyMessage)
            continue;
        if (message.wParam == NU_NOTIFY_TEXT) {
            delete reinterpret_cast<NyxStringT<wchar_t>*>(message.lParam);
            ++texts;
        } else if (message.wParam == NU_NOTIFY_DONE) {
            return true;
        }
    }
    return false;
}

// Takes what is still queued (texts of the closing session).
void Drain(CWnd& window, int& texts)
{
    MSG message;
    while (PeekMessageW(&message, window.m_hWnd, 0, 0, PM_REMOVE))
        if (message.message == kNotifyMessage && message.wParam == NU_NOTIFY_TEXT) {
            delete reinterpret_cast<NyxStringT<wchar_t>*>(message.lParam);
            ++texts;
        }
}

// The thread count once the workers that have posted their done have also ended (at most 2 s).
void SettleThreads(int atMost)
{
    for (int i = 0; i < 200 && NyxBench::Soak::StatusField("Threads:") > atMost; ++i)
        std::this_thread::sleep_for(10ms);
}

} // namespace

int main(int argc, char** argv)
{
    const int transfers = NyxBench::Soak::Count(argc, argv, 200);
    NyxBench::Soak::Run run("soak_ftp", transfers);
    NyxBench::ScratchFolder folder("soak_ftp_");
    const std::string home = folder.Path("home"), local = folder.Path("local");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(local);
    NyxBench::Soak::PythonServer server("ftp_server.py", {"--home", home});
    NyxBench::Soak::WriteFile(local + "/up.bin", kFileSize, Mod253);
    const std::string sent = Content(local + "/up.bin");
    const std::wstring upPath = std::filesystem::path(local + "/up.bin").wstring();
    const std::wstring downPath = std::filesystem::path(local + "/down.bin").wstring();

    CWnd window;
    window.CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr);
    NyxStringT<wchar_t> log;
    int texts = 0, uploads = 0, downloads = 0, refused = 0, changedInternet = 0, keptConnections = 0;

    run.Start();
    CNUFtpSession* session = FTP_BeginSession(nullptr, nullptr, nullptr, L"127.0.0.1",
                                              static_cast<unsigned>(server.Port()), L"user", L"secret");
    if (session == nullptr) {
        run.Fail("no FTP session");
        run.End();
        return run.Report({});
    }
    FTP_SetNotifyWindow(session, &window, kNotifyMessage);
    FTP_SetLogString(session, &log);
    HINTERNET internet = nullptr;
    for (int i = 0; i < transfers; ++i) {
        if (i == transfers / 10) {
            SettleThreads(static_cast<int>(run.AtStart().threads));
            run.WarmedUp();
        }
        const bool upload = i % 2 == 0, missing = i % 20 == 11;
        std::filesystem::remove(local + "/down.bin");
        if (upload)
            FTP_FtpFile(session, L"soak.bin", upPath.c_str());
        else
            FTP_FtpGetFile(session, missing ? L"missing.bin" : L"soak.bin", downPath.c_str());
        if (!WaitForDone(window, texts)) {
            run.Fail("transfer " + std::to_string(i) + ": no done notification");
            continue;
        }
        const int status = session->m_pRecord->m_nStatus;
        if (status != (missing ? 401 : 200))
            run.Fail("transfer " + std::to_string(i) + ": status " + std::to_string(status));
        else
            ++(missing ? refused : upload ? uploads : downloads);
        if (missing  ? false
            : upload ? Content(home + "/soak.bin") != sent
                     : Content(local + "/down.bin") != sent)
            run.Fail("transfer " + std::to_string(i) + ": the file arrived changed");
        if (log.IsEmpty())
            run.Fail("transfer " + std::to_string(i) + ": nothing logged");
        log.Empty();
        // The Internet handle stays for the whole session; the connection is closed after every
        // transfer that opened its remote file, and kept after one that could not.
        const HINTERNET now = session->m_pRecord->m_hInternet.load();
        if (i == 0)
            internet = now;
        changedInternet += now != internet;
        keptConnections += session->m_pRecord->m_hConnection.load() != nullptr;
    }
    FTP_EndSession(session);
    SettleThreads(static_cast<int>(run.AtStart().threads));
    Drain(window, texts);
    run.End();
    run.Note("uploads " + std::to_string(uploads) + ", downloads " + std::to_string(downloads) +
             ", downloads of a missing file " + std::to_string(refused) + ", status texts " +
             std::to_string(texts));
    run.Note("Internet handle reused on every transfer: " + std::string(changedInternet == 0 ? "yes" : "no") +
             "; connection left open after " + std::to_string(keptConnections) + " transfers");
    if (changedInternet != 0)
        run.Fail("the Internet handle changed on " + std::to_string(changedInternet) + " transfers");
    return run.Report({8, 2, 0, 0});
}
