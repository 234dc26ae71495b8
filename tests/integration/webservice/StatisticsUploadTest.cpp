#include "AssertsStatisticServer.h"

#include "TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using NyxWeb::AssertsStatisticServer::SendAssertsStatistic;
namespace fs = std::filesystem;

namespace {

struct StatisticsUpload : ::testing::Test {
    NyxTest::TempDir received;
    NyxTest::TempDir folder;
    NyxTest::TestServer server{"webservice_server.py", {received.Path()}};

    NyxStringT<wchar_t> Url(const std::string& pathAndQuery) const
    {
        NyxStringT<wchar_t> url;
        url.Format(L"http://127.0.0.1:%d%S", server.Port(), pathAndQuery.c_str());
        return url;
    }
    void Send(const std::string& pathAndQuery) { SendAssertsStatistic(Url(pathAndQuery), NyxStringT<wchar_t>(folder.Path().c_str())); }

    std::map<std::string, std::string> Files(const std::string& dir) const
    {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(dir))
            files[e.path().filename().string()] = NyxTest::ReadFileBytes(e.path().string());
        return files;
    }
    // Every request the server saw since the last call, as "METHOD path".
    std::vector<std::string> Requests()
    {
        std::vector<std::string> seen;
        for (std::string line; !(line = server.ReadLine(std::chrono::milliseconds(300))).empty();)
            if (line.rfind("REQ ", 0) == 0)
                seen.push_back(line.substr(4));
            else if (line.rfind("UPLOAD ", 0) == 0)
                upload = line.substr(7);
        return seen;
    }
    std::string upload; // the server's description of the last upload (JSON)
};

const std::map<std::string, std::string> Statistics = {
    {"asserts-1.txt", "first file\n"},
    {"asserts-2.log", std::string(300000, 'x') + "tail"},
    {"empty.dat", ""},
};

} // namespace

TEST_F(StatisticsUpload, ConfirmedUploadSendsEveryFileAndDeletesThem)
{
    for (const auto& [name, bytes] : Statistics)
        NyxTest::WriteFileBytes(folder.File(name), bytes);
    Send("/stats?answer=true");
    EXPECT_EQ(Requests(), (std::vector<std::string>{"HEAD /stats", "POST /stats"}));
    EXPECT_EQ(Files(received.Path()), Statistics) << "the server unpacked the very same bytes";
    // One part, "data[]", named by the archive's local path in the statistics folder, typed as a zip.
    EXPECT_NE(upload.find("\"name\": \"data[]\""), std::string::npos) << upload;
    EXPECT_NE(upload.find("\"filename\": \"" + folder.Path() + "/"), std::string::npos) << upload;
    EXPECT_NE(upload.find(".zip\""), std::string::npos) << upload;
    EXPECT_NE(upload.find("\"type\": \"application/zip\""), std::string::npos) << upload;
    EXPECT_NE(upload.find("\"zipTest\": null"), std::string::npos) << upload;
    EXPECT_TRUE(Files(folder.Path()).empty()) << "files and archive are gone";
}

TEST_F(StatisticsUpload, AnythingButATrueSuccessKeepsTheFilesAndDropsTheArchive)
{
    for (const char* answer : {"false", "string", "array", "nonjson", "absent"}) {
        NyxTest::WriteFileBytes(folder.File("asserts.txt"), "kept");
        Send(std::string("/stats?answer=") + answer);
        EXPECT_EQ(Files(folder.Path()), (std::map<std::string, std::string>{{"asserts.txt", "kept"}})) << answer;
    }
}

TEST_F(StatisticsUpload, NoPostWithoutAGoodProbeOrAServer)
{
    NyxTest::WriteFileBytes(folder.File("asserts.txt"), "kept");
    Send("/stats404");
    EXPECT_EQ(Requests(), (std::vector<std::string>{"HEAD /stats404"}));
    EXPECT_EQ(Files(folder.Path()).size(), 1u);

    NyxTest::RefusingPort refusing;
    NyxStringT<wchar_t> nowhere;
    nowhere.Format(L"http://127.0.0.1:%d/stats", refusing.Port());
    SendAssertsStatistic(nowhere, NyxStringT<wchar_t>(folder.Path().c_str()));
    EXPECT_EQ(Files(folder.Path()).size(), 1u);
}

TEST_F(StatisticsUpload, EmptyFoldersAndLeftoverArchivesSendNothing)
{
    Send("/stats");
    NyxTest::WriteFileBytes(folder.File("old-1.zip"), "leftover");
    NyxTest::WriteFileBytes(folder.File("old-2.zip"), "leftover");
    Send("/stats");
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(Files(folder.Path()).empty());
}

TEST_F(StatisticsUpload, AFileArrivingDuringTheUploadStays)
{
    NyxTest::WriteFileBytes(folder.File("asserts.txt"), "sent");
    std::string late = folder.File("late.txt");
    Send("/stats?answer=true&add=" + late);
    EXPECT_EQ(Files(folder.Path()), (std::map<std::string, std::string>{{"late.txt", "arrived during the upload"}}));
}
