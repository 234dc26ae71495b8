// What NU_GetURLEx does to the local file and its backup, against real servers.
#include "NUFixture.h"

#include <sys/stat.h>

#include <chrono>
#include <optional>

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

    // The local file of LocalFile("old"), byte for byte and with its time, and nothing beside it.
    void ExpectTheOldFileAlone(const std::string& label)
    {
        EXPECT_EQ(ReadFileBytes(file), "old") << label;
        struct stat info {};
        EXPECT_EQ(stat(file.c_str(), &info), 0) << label;
        EXPECT_EQ(info.st_mtime, FileTime) << label;
        EXPECT_FALSE(FileExists(bak)) << label;
        EXPECT_FALSE(FileExists(file + ".download")) << label;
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

TEST_F(NUDownload, QueryURLAsksUnconditionallyAndKeepsTheFileUntilANewBodyReplacesIt)
{
    LocalFile("old");
    EXPECT_EQ(nu.Get(Url("/data/100?v=2"), file), 200);
    EXPECT_EQ(ReadFileBytes(file), PatternBody(100));
    EXPECT_FALSE(FileExists(bak));
    EXPECT_EQ(Requests(), std::vector<std::string>{"REQUEST /data/100 ims=- auth=-"});

    // Nothing is deleted up front: a server that is not there, a refusal or a broken body leave the
    // file as it was.
    RefusingPort refusing;
    const struct {
        std::string url;
        int status;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(refusing.Port()) + "/x?v=3", 401},
        {Url("/status/404?v=4"), 404},
#ifndef _WIN32
        {Url("/drop/100000?v=5"), 0},
#endif
    };
    for (const auto& c : cases) {
        LocalFile("old");
        EXPECT_EQ(nu.Get(c.url, file), c.status) << c.url;
        ExpectTheOldFileAlone(c.url);
    }
}

TEST_F(NUDownload, InterfaceThatRefusedToOpenLeavesAQueryURLsFileAlone)
{
    struct Refusing : TestInterface {
        int OpenInterface(CWnd*, const wchar_t*, int, unsigned int) override { return 0; }
    } ui;
    NU_SESSIONINFO info{&ui, nullptr, L"", 0, 0};
    CNUSession* session = NU_BeginSessionEx(&info);
    ASSERT_NE(session, nullptr);
    LocalFile("old");
    EXPECT_EQ(NU_GetURLEx(session, Wide(Url("/data/10?v=1")).c_str(), Wide(file).c_str()), 0);
    NU_EndSessionEx(session);
    ExpectTheOldFileAlone("no record");
}

// Only a 200 brings new content: every other answer, with or without a page, leaves the earlier
// file as it was and the status as the server said it.
TEST_F(NUDownload, AnswersOtherThan200LeaveTheFileAsItWas)
{
    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"/status/204", 204}, {"/status/203", 203},     {"/status/206", 206},     {"/status/300", 300},
        {"/status/303", 303}, {"/nolocation/301", 301}, {"/nolocation/302", 302}, {"/status/304", 304},
        {"/status/404", 404}, {"/status/500", 500},
    };
    for (const auto& c : cases) {
        LocalFile("old");
        EXPECT_EQ(nu.Get(Url(c.path), file), c.status) << c.path;
        ExpectTheOldFileAlone(c.path);
        // Nor does such a page become the file where there was none.
        std::remove(file.c_str());
        EXPECT_EQ(nu.Get(Url(c.path), file), c.status) << c.path;
        EXPECT_FALSE(FileExists(file)) << c.path;
        EXPECT_FALSE(FileExists(file + ".download")) << c.path;
    }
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
        // The error page does not overwrite the file, whether a backup is free or not.
        {"/status/404", 404, "old"},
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
    RefusingPort refusing;
    const std::string refused = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/data/10";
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

// Dotfiles have backups of their own: the .BAK of the folder (another file's, or the user's) is
// never taken for one of them.
TEST_F(NUDownload, DotfilesKeepTheirOwnBackups)
{
    const std::string shared = dir.File(".BAK");
    WriteFileBytes(shared, "someone else's");
    for (const char* name : {".bashrc", ".profile"}) {
        const std::string dotfile = dir.File(name);
        WriteFileBytes(dotfile, "old");
        SetModificationTime(dotfile, FileTime);
        EXPECT_EQ(nu.Get(Url("/data/30"), dotfile), 200) << name;
        EXPECT_EQ(ReadFileBytes(dotfile), PatternBody(30)) << name;
        EXPECT_FALSE(FileExists(dotfile + ".BAK")) << name;
        EXPECT_EQ(nu.Get(Url("/status/404"), dotfile), 404) << name;
        EXPECT_EQ(ReadFileBytes(dotfile), PatternBody(30)) << name;
    }
    EXPECT_EQ(ReadFileBytes(shared), "someone else's");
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
        if (stat((file + ".download").c_str(), &info) == 0 && info.st_size > 64 * 1024)
            record.m_bCancel = 1;
    };
    std::atomic<off_t> storedAtDone{-1};
    nu.ui.onDone = [&] {
        struct stat info {};
        storedAtDone = stat((file + ".download").c_str(), &info) == 0 ? info.st_size : 0;
    };
    EXPECT_EQ(nu.Get(Url("/slow/" + std::to_string(size)), file), 12017);
    EXPECT_LT(storedAtDone.load(), size / 2) << "the body went on being read after the cancel";
    EXPECT_EQ(nu.ui.lastStatus, 12017);
    ExpectTheOldFileAlone("cancelled");
}

#ifndef _WIN32
// A server that stops sending (in the body, or in a head that trickles in for ever) holds the worker
// in a blocked call: the cancel flag closes the request from the host's thread, so the download ends
// at once rather than at the receive time-out, and the old file is there.
TEST_F(NUDownload, CancelEndsABlockedCallAtOnce)
{
    using Clock = std::chrono::steady_clock;
    const struct {
        const char* path;
        const char* waitFor; // the server's log line after which the worker blocks
    } cases[] = {{"/stall/200000", "REQUEST /stall/200000"}, {"/tricklehead", "REQUEST /tricklehead"}};
    for (const auto& c : cases) {
        LocalFile("old");
        TakeLog(*server);
        // The cancel comes a little after the server took the request: well inside the blocked call.
        std::optional<Clock::time_point> requestSeen;
        Clock::time_point cancelledAt{};
        nu.ui.duringLoop = [&](CNUGet& record) {
            if (!requestSeen) {
                if (server->ReadLine(std::chrono::milliseconds(20)).rfind(c.waitFor, 0) == 0)
                    requestSeen = Clock::now();
            } else if (Clock::now() - *requestSeen > std::chrono::milliseconds(300) &&
                       record.m_bCancel.load() == 0) {
                cancelledAt = Clock::now();
                record.m_bCancel = 1;
            }
        };
        std::atomic<Clock::time_point> doneAt{};
        nu.ui.onDone = [&] { doneAt = Clock::now(); };
        // The flag stays set on the record until an interface clears it.
        nu.ui.onInit = [](CNUGet& record) { record.m_bCancel = 0; };
        EXPECT_EQ(nu.Get(Url(c.path), file), 12017) << c.path;
        ASSERT_TRUE(requestSeen.has_value()) << c.path;
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(doneAt.load() - cancelledAt);
        // The receive time-out is 30 s; a closed request ends well within one.
        EXPECT_LT(waited.count(), 5000) << c.path;
        ExpectTheOldFileAlone(c.path);
        nu.ui.duringLoop = nullptr;
        nu.ui.onDone = nullptr;
    }
}
#endif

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

// The body goes elsewhere, and the local file is not touched at all.
TEST_F(NUDownload, StringAndObjectTargets)
{
    LocalFile("old");
    NyxStringT<wchar_t> text(L"previous");
    nu.ui.onInit = [&text](CNUGet& record) {
        record.m_bReadToString = TRUE;
        record.m_pTargetString = &text;
    };
    EXPECT_EQ(nu.Get(Url("/text"), file), 200);
    EXPECT_EQ(text.Std(), L"Grüße aus Köln – 10 €\n");
    ExpectTheOldFileAlone("string");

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
    ExpectTheOldFileAlone("object");

    // A target the interface forgot to give stores nothing; the one of an earlier download is not used.
    nu.ui.onInit = [](CNUGet& record) { record.m_bReadToString = TRUE; };
    EXPECT_EQ(nu.Get(Url("/text"), file), 0);
    ExpectTheOldFileAlone("no target");
}

TEST_F(NUDownload, UnwritableLocalFileStoresNothing)
{
    EXPECT_EQ(nu.Get(Url("/data/10"), dir.File("missing-folder/x.dat")), 0);
}

} // namespace
