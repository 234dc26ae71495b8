// A statistics folder set up as a trap: a pipe nobody writes to, a symbolic link to a file outside
// the folder, a link to a file inside it, an old archive. The upload takes only the regular files,
// never waits on the pipe, sends nothing from outside the folder and leaves what it did not take.
#include "AssertsStatisticServer.h"

#include "TestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::map<std::string, std::string> Files(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
                                              : e.is_fifo()  ? "(pipe)"
                                                             : NyxTest::ReadFileBytes(e.path().string());
    return files;
}

} // namespace

TEST(StatisticsFolder, OnlyRegularFilesAreCollectedAndSent)
{
    NyxTest::TempDir received, folder, outside;
    NyxTest::TestServer server("webservice_server.py", {received.Path()});
    NyxTest::WriteFileBytes(outside.File("secret.txt"), "not for the server");
    NyxTest::WriteFileBytes(folder.File("asserts.txt"), "sent");
    NyxTest::WriteFileBytes(folder.File("old.zip"), "an earlier archive");
    ASSERT_EQ(mkfifo(folder.File("pipe").c_str(), 0600), 0);
    fs::create_symlink(outside.File("secret.txt"), folder.File("outside-link"));
    fs::create_symlink("asserts.txt", folder.File("inside-link"));

    const NyxStringT<wchar_t> folderPath(folder.Path().c_str());
    const auto collected = NyxWeb::AssertsStatisticServer::CollectStatisticsFiles(folderPath);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0], NyxStringT<wchar_t>(folder.File("asserts.txt").c_str()));

    NyxStringT<wchar_t> url;
    url.Format(L"http://127.0.0.1:%d/stats?answer=true", server.Port());
    auto upload = std::async(std::launch::async,
                             [&] { NyxWeb::AssertsStatisticServer::SendAssertsStatistic(url, folderPath); });
    if (upload.wait_for(30s) != std::future_status::ready) {
        // Let a reader stuck on the pipe go, so that the test ends with its failure.
        int writer = open(folder.File("pipe").c_str(), O_WRONLY | O_NONBLOCK);
        close(writer);
        upload.wait();
        FAIL() << "the upload waited on the pipe";
    }
    EXPECT_EQ(Files(received.Path()), (std::map<std::string, std::string>{{"asserts.txt", "sent"}}));
    EXPECT_EQ(Files(folder.Path()), (std::map<std::string, std::string>{
                                        {"pipe", "(pipe)"},
                                        {"outside-link", "-> " + outside.File("secret.txt")},
                                        {"inside-link", "-> asserts.txt"},
                                    }))
        << "the sent file and the old archive are gone, the rest stays";
    EXPECT_EQ(NyxTest::ReadFileBytes(outside.File("secret.txt")), "not for the server");
}
