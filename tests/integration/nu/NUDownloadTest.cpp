// What NU_GetURLEx does to the local file and its backup, against real servers.
#include "NUFixture.h"

#include <sys/stat.h>

using namespace NyxTest;

namespace {

constexpr char FileTimeText[] = "Tue, 14 Nov 2023 22:13:20 GMT";

class NUDownload : public NUServerTest {
  protected:
    std::vector<std::string> Requests()
    {
        std::vector<std::string> requests;
        for (const std::string& line : TakeLog(*server))
            if (line.rfind("REQUEST ", 0) == 0)
                requests.push_back(line);
        return requests;
    }

    ExSession nu;
};

TEST_F(NUDownload, NoLocalFileIsAPlainGet)
{
    EXPECT_EQ(nu.Get(Url("/data/10000"), file), 200);
    EXPECT_EQ(ReadFileBytes(file), PatternBody(10000));
    EXPECT_FALSE(FileExists(bak));
    EXPECT_EQ(Requests(), std::vector<std::string>{"REQUEST /data/10000 ims=- auth=-"});
    EXPECT_EQ(nu.ui.lastStatus, 200);
    EXPECT_EQ(nu.ui.doneSession.load(), nu.session);
    EXPECT_EQ(nu.ui.intermissions, 1);
}

TEST_F(NUDownload, QueryURLDeletesTheLocalFileAndAsksUnconditionally)
{
    LocalFile("old");
    EXPECT_EQ(nu.Get(Url("/data/100?v=2"), file), 200);
    EXPECT_EQ(ReadFileBytes(file), PatternBody(100));
    EXPECT_FALSE(FileExists(bak));
    EXPECT_EQ(Requests(), std::vector<std::string>{"REQUEST /data/100 ims=- auth=-"});

    // Deleted before the request: with nobody answering, nothing of it is left.
    LocalFile("old");
    EXPECT_EQ(nu.Get("http://127.0.0.1:" + std::to_string(FreePort()) + "/x?v=3", file), 401);
    EXPECT_FALSE(FileExists(file));
    EXPECT_FALSE(FileExists(bak));
}

TEST_F(NUDownload, ConditionalRequestCarriesTheFileTime)
{
    LocalFile("old");
    EXPECT_EQ(nu.Get(Url("/data/50"), file), 200);
    EXPECT_EQ(Requests(),
              std::vector<std::string>{std::string("REQUEST /data/50 ims=") + FileTimeText + " auth=-"});
    EXPECT_EQ(ReadFileBytes(file), PatternBody(50));
    EXPECT_FALSE(FileExists(bak)) << "new content drops the backup";
}

TEST_F(NUDownload, LastModifiedWithinFiveSecondsCountsAsUnchanged)
{
    const struct {
        int64_t lastModified;
        int status;
    } cases[] = {{FileTime - 3600, 304}, {FileTime, 304}, {FileTime + 5, 304}, {FileTime + 6, 200}};
    for (const auto& c : cases) {
        LocalFile("old");
        const std::string path = "/lm/" + std::to_string(c.lastModified) + "/3000";
        EXPECT_EQ(nu.Get(Url(path), file), c.status) << c.lastModified - FileTime;
        EXPECT_EQ(ReadFileBytes(file), c.status == 304 ? "old" : PatternBody(3000))
            << c.lastModified - FileTime;
        EXPECT_FALSE(FileExists(bak));
    }
}

TEST_F(NUDownload, ExistingBackupIsNeverTouched)
{
    const struct {
        const char* path;
        int status;
        std::string content;
    } cases[] = {
        {"/data/20", 200, PatternBody(20)},
        // Without a backup of its own the error page stays as the local file.
        {"/status/404", 404, "status 404 page\n"},
    };
    for (const auto& c : cases) {
        WriteFileBytes(bak, "older backup");
        LocalFile("old");
        EXPECT_EQ(nu.Get(Url(c.path), file), c.status) << c.path;
        EXPECT_EQ(ReadFileBytes(file), c.content) << c.path;
        EXPECT_EQ(ReadFileBytes(bak), "older backup") << c.path;
    }
}

TEST_F(NUDownload, FailuresPutTheEarlierFileBack)
{
    const std::string refused = "http://127.0.0.1:" + std::to_string(FreePort()) + "/data/10";
    const struct {
        std::string url;
        int status;
    } cases[] = {
        {Url("/status/404"), 404},
        {Url("/status/500"), 500},
#ifndef _WIN32
        // (Wine's WinINet reports a body cut off by the server as a normal end.)
        {Url("/drop/100000"), 0}, // the body breaks off
#endif
        {refused, 401},
        {"no url at all", 0},
    };
    for (const auto& c : cases) {
        LocalFile("old");
        EXPECT_EQ(nu.Get(c.url, file), c.status) << c.url;
        EXPECT_EQ(ReadFileBytes(file), "old") << c.url;
        EXPECT_FALSE(FileExists(bak)) << c.url;
    }
}

TEST_F(NUDownload, NotFoundWithoutBackupLeavesTheErrorPage)
{
    EXPECT_EQ(nu.Get(Url("/status/404"), file), 404);
    EXPECT_EQ(ReadFileBytes(file), "status 404 page\n");
}

TEST_F(NUDownload, FolderWithADotKeepsTheBackupBesideTheFile)
{
    const std::string folder = dir.File("v1.2");
    mkdir(folder.c_str(), 0755);
    const std::string readme = folder + "/readme";
    WriteFileBytes(readme, "old");
    SetModificationTime(readme, FileTime);
    EXPECT_EQ(nu.Get(Url("/status/404"), readme), 404);
    EXPECT_EQ(ReadFileBytes(readme), "old");
    EXPECT_FALSE(FileExists(dir.File("v1.BAK")));
    EXPECT_FALSE(FileExists(readme + ".BAK"));
}

TEST_F(NUDownload, DecliningInitStartsNothing)
{
    LocalFile("old");
    nu.ui.initAnswer = 0;
    EXPECT_EQ(nu.Get(Url("/data/10"), file), 0);
    EXPECT_EQ(nu.ui.loops, 0);
    EXPECT_EQ(nu.ui.dones.load(), 0);
    EXPECT_EQ(nu.ui.intermissions, 1);
    EXPECT_EQ(ReadFileBytes(file), "old");
    EXPECT_FALSE(FileExists(bak));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(NUDownload, CancelStopsALargeTransferAndRestoresTheBackup)
{
    constexpr off_t size = 8 << 20; // about ten seconds at the server's pace
    LocalFile("old");
    nu.ui.duringLoop = [this](CNUGet& record) {
        struct stat info {};
        if (stat(file.c_str(), &info) == 0 && info.st_size > 64 * 1024)
            record.m_bCancel = 1;
    };
    std::atomic<off_t> storedAtDone{-1};
    nu.ui.onDone = [&] {
        struct stat info {};
        storedAtDone = stat(file.c_str(), &info) == 0 ? info.st_size : -1;
    };
    EXPECT_EQ(nu.Get(Url("/slow/" + std::to_string(size)), file), 12017);
    EXPECT_GT(storedAtDone.load(), 0);
    EXPECT_LT(storedAtDone.load(), size / 2) << "the body went on being read after the cancel";
    EXPECT_EQ(nu.ui.lastStatus, 12017);
    EXPECT_EQ(ReadFileBytes(file), "old");
    EXPECT_FALSE(FileExists(bak));
}

TEST_F(NUDownload, QuestionAnsweredNoStoresNothing)
{
    ConfirmationAnswer no(IDNO);
    LocalFile("old");
    nu.ui.onInit = [](CNUGet& record) { record.m_pszQuestion = L"Download the update?"; };
    EXPECT_EQ(nu.Get(Url("/data/100"), file), 0);
    EXPECT_EQ(no.asked(), 1);
    EXPECT_EQ(no.style(), static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(no.question(), L"Download the update?");
    EXPECT_EQ(ReadFileBytes(file), "old");
    EXPECT_FALSE(FileExists(bak));
}

TEST_F(NUDownload, QuestionIsOnlyAskedOfConditionalDownloads)
{
    ConfirmationAnswer no(IDNO);
    nu.ui.onInit = [](CNUGet& record) { record.m_pszQuestion = L"Download?"; };
    EXPECT_EQ(nu.Get(Url("/data/100"), file), 200);
    EXPECT_EQ(no.asked(), 0);
}

TEST_F(NUDownload, StringAndObjectTargets)
{
    NyxStringT<wchar_t> text(L"previous");
    nu.ui.onInit = [&text](CNUGet& record) {
        record.m_bReadToString = TRUE;
        record.m_pTargetString = &text;
    };
    EXPECT_EQ(nu.Get(Url("/text"), file), 200);
    EXPECT_EQ(text.Std(), L"Grüße aus Köln – 10 €\n");
    EXPECT_FALSE(FileExists(file));

    const std::string objectPath = dir.File("object.bin");
    CFile target;
    ASSERT_TRUE(target.Open(Wide(objectPath).c_str(), CFile::modeCreate | CFile::modeWrite));
    target.Write("head:", 5);
    nu.ui.onInit = [&target](CNUGet& record) {
        record.m_nWriteToObject = 1;
        record.m_pTargetFile = &target;
    };
    EXPECT_EQ(nu.Get(Url("/data/9000"), file), 200);
    target.Close();
    EXPECT_EQ(ReadFileBytes(objectPath), "head:" + PatternBody(9000));
    EXPECT_FALSE(FileExists(file));

    // A target the interface forgot to give stores nothing; the one of an earlier download is not used.
    nu.ui.onInit = [](CNUGet& record) { record.m_bReadToString = TRUE; };
    EXPECT_EQ(nu.Get(Url("/text"), file), 0);
}

TEST_F(NUDownload, UnwritableLocalFileStoresNothing)
{
    EXPECT_EQ(nu.Get(Url("/data/10"), dir.File("missing-folder/x.dat")), 0);
}

} // namespace
