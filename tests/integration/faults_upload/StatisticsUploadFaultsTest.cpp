// The statistics upload when the server goes away in the middle: after answering the probe, while
// the post is read, after it stored the upload, half-way through its answer. The upload is then not
// confirmed: every statistics file stays for the next call, and the archive is gone, from the
// statistics folder and from the temporary folder alike.
// Left out of the Windows build: the temporary folder is chosen through the POSIX environment.
#if !defined(_WIN32)
#include "AssertsStatisticServer.h"

#include "TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

using NyxWeb::AssertsStatisticServer::SendAssertsStatistic;
namespace fs = std::filesystem;

namespace {

// Name and content of every file below a folder. Compared with EXPECT_TRUE and shown by name only,
// since a content is large.
using Contents = std::map<std::string, std::string>;
Contents Files(const std::string& dir)
{
    Contents files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        files[e.path().filename().string()] = NyxTest::ReadFileBytes(e.path().string());
    return files;
}

std::string Names(const Contents& files)
{
    std::string names;
    for (const auto& entry : files)
        names += entry.first + " (" + std::to_string(entry.second.size()) + " bytes) ";
    return names.empty() ? "nothing" : names;
}

const Contents Statistics = {
    {"asserts-1.txt", "first file\n"},
    {"asserts-2.log", std::string(300000, 'x') + "tail"},
};

struct StatisticsUploadFaults : ::testing::Test {
    // The process's temporary folder is one of the test's own while the upload runs.
    void SetUp() override
    {
        const char* saved = std::getenv("TMPDIR");
        savedTmp = saved ? saved : "";
        hadTmp = saved != nullptr;
        setenv("TMPDIR", temporary.Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (hadTmp)
            setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    NyxTest::TempDir temporary;
    NyxTest::TempDir received;
    NyxTest::TempDir folder;
    std::string savedTmp;
    bool hadTmp = false;
};

TEST_F(StatisticsUploadFaults, ServerGoneMidwayKeepsTheFilesAndDropsTheArchive)
{
    const struct {
        const char* die;
        std::vector<std::string> requests; // what reached the server
        bool stored;                       // the server unpacked the upload before it went
    } cases[] = {
        {"after-head", {"HEAD /stats"}, false},
        {"in-post", {"HEAD /stats", "POST /stats"}, false},
        {"after-store", {"HEAD /stats", "POST /stats"}, true},
        {"mid-reply", {"HEAD /stats", "POST /stats"}, true},
    };
    for (const auto& c : cases) {
        for (const auto& [name, bytes] : Statistics)
            NyxTest::WriteFileBytes(folder.File(name), bytes);
        NyxTest::TestServer server("webservice_server.py", {received.Path()});
        NyxStringT<wchar_t> url;
        url.Format(L"http://127.0.0.1:%d/stats?die=%S", server.Port(), c.die);
        SendAssertsStatistic(url, NyxStringT<wchar_t>(folder.Path().c_str()));

        std::vector<std::string> requests;
        bool stored = false;
        for (std::string line; !(line = server.ReadLine(std::chrono::milliseconds(300))).empty();) {
            if (line.rfind("REQ ", 0) == 0)
                requests.push_back(line.substr(4));
            stored |= line.rfind("UPLOAD ", 0) == 0;
        }
        EXPECT_EQ(requests, c.requests) << c.die;
        EXPECT_EQ(stored, c.stored) << c.die;
        const Contents left = Files(folder.Path());
        EXPECT_TRUE(left == Statistics)
            << c.die << ": the files stay, the archive goes; left: " << Names(left);
        EXPECT_TRUE(Files(temporary.Path()).empty()) << c.die << ": " << Names(Files(temporary.Path()));

        // The next call, with the server back, sends the same files and clears the folder.
        NyxTest::TestServer again("webservice_server.py", {received.Path()});
        url.Format(L"http://127.0.0.1:%d/stats", again.Port());
        SendAssertsStatistic(url, NyxStringT<wchar_t>(folder.Path().c_str()));
        EXPECT_TRUE(Files(folder.Path()).empty()) << c.die << ": " << Names(Files(folder.Path()));
        const Contents arrived = Files(received.Path());
        EXPECT_TRUE(arrived == Statistics) << c.die << ": arrived " << Names(arrived);
    }
}

} // namespace

#endif // !defined(_WIN32)
