// Soak: 1000 NU_GetURLEx downloads (a tenth with --quick) in one NU session from one local nginx.
// Every second download starts without a local file (an unconditional 200); the others find the
// file of the one before and ask conditionally (200 or 304, with the backup x.BAK made and then
// removed or restored); one in ten of those asks for a missing file instead (404: the backup must
// come back in place of nginx's error page). The session's Internet and connection handles must be the same
// on every download, the file whole after each, and no backup left behind. The first tenth of the downloads
// is the warm-up; from there to the end the heap in use may grow by at most 2 MiB, the resident
// size by at most 8 MiB, and descriptors and threads not at all.
#include "NUBackgroundInterface.h"
#include "NUGet.h"
#include "NUSession.h"

#include "BenchSupport.h"
#include "Soak.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr size_t kBodySize = 64 * 1024;

char Letter(size_t i)
{
    return static_cast<char>('a' + i % 26);
}

bool WholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.size() != kBodySize)
        return false;
    for (size_t i = 0; i < kBodySize; ++i)
        if (content[i] != Letter(i))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int downloads = NyxBench::Soak::Count(argc, argv, 1000);
    NyxBench::Soak::Run run("soak_nu_download", downloads);
    NyxBench::LocalNginx nginx("soak_nu_");
    NyxBench::Soak::WriteFile(nginx.Root() + "/asset.dat", kBodySize, Letter);
    const std::string served = nginx.Url("/asset.dat");
    const std::wstring url(served.begin(), served.end());
    const std::string unserved = nginx.Url("/missing.dat");
    const std::wstring missingUrl(unserved.begin(), unserved.end());
    const std::string targetFolder = nginx.Path("target");
    std::filesystem::create_directories(targetFolder);
    const std::string target = targetFolder + "/asset.dat";
    const std::wstring targetPath(target.begin(), target.end());

    run.Start();
    NyxWeb::CNUBackgroundInterface ui;
    NU_SESSIONINFO info{&ui, nullptr, nullptr, 0, 0};
    CNUSession* session = NU_BeginSessionEx(&info);
    if (session == nullptr || session->m_pRecord == nullptr) {
        run.Fail("no NU session");
        run.End();
        return run.Report({});
    }
    HINTERNET internet = nullptr, connection = nullptr;
    int unconditional = 0, fresh = 0, current = 0, notFound = 0, changedHandles = 0;
    for (int i = 0; i < downloads; ++i) {
        if (i == downloads / 10)
            run.WarmedUp();
        const bool fromScratch = i % 2 == 0, missing = i % 10 == 5;
        if (fromScratch)
            std::remove(target.c_str());
        const int status = NU_GetURLEx(session, (missing ? missingUrl : url).c_str(), targetPath.c_str());
        if (missing ? status != 404 : status != 200 && (fromScratch || status != 304))
            run.Fail("download " + std::to_string(i) + ": status " + std::to_string(status));
        else
            ++(missing ? notFound : fromScratch ? unconditional : status == 200 ? fresh : current);
        if (!WholeFile(target))
            run.Fail("download " + std::to_string(i) + ": the local file is not the served one");
        const CNUGet* record = session->m_pRecord;
        if (i == 0) {
            internet = record->m_hInternet;
            connection = record->m_hConnection;
            if (internet == nullptr || connection == nullptr)
                run.Fail("the session kept no Internet or connection handle after its first download");
        } else if (record->m_hInternet != internet || record->m_hConnection != connection) {
            ++changedHandles;
            internet = record->m_hInternet;
            connection = record->m_hConnection;
        }
    }
    NU_EndSessionEx(session);
    run.End();
    if (changedHandles != 0)
        run.Fail("the Internet or connection handle changed " + std::to_string(changedHandles) + " times");
    int leftOver = 0;
    for (const auto& entry : std::filesystem::directory_iterator(targetFolder))
        leftOver += entry.path().filename() != "asset.dat";
    if (leftOver != 0)
        run.Fail(std::to_string(leftOver) + " files besides the target left in its folder");
    run.Note("200 without a local file " + std::to_string(unconditional) + ", conditional 200 " +
             std::to_string(fresh) + ", 304 " + std::to_string(current) + ", 404 with the backup restored " +
             std::to_string(notFound));
    run.Note(std::string("Internet and connection handles reused on every download: ") +
             (changedHandles == 0 ? "yes" : "no"));
    return run.Report({8, 2, 0, 0});
}
