// NU downloads broken from outside the exchange: the downloading tool killed or interrupted by a
// signal, and the disk full while the body is written (a small tmpfs, mounted for the case). Either
// way nothing is stored and the earlier file is back in place.
#include "NUFaults.h"

#include "RunProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

using namespace NyxTest;

namespace {

// The nyxweb tool as a child process of the test, its output going to a file; it can be signalled
// and is always reaped.
class ToolChild {
  public:
    ToolChild(const std::vector<std::string>& args, const std::string& outputPath)
    {
        std::vector<std::string> argv{ToolPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            execv(pointers[0], pointers.data());
            _exit(127);
        }
    }
    ~ToolChild()
    {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            Wait(std::chrono::seconds(10));
        }
    }
    void Signal(int signal) { kill(pid, signal); }
    // True once the child has ended within the time.
    bool Wait(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!reaped && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                reaped = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return reaped;
    }
    int status = 0;

  private:
    pid_t pid = -1;
    bool reaped = false;
};

off_t SizeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Until the server has logged the request for the path (and the child is in the exchange).
void WaitForRequest(TestServer& server, const std::string& path)
{
    const std::string line = "REQUEST " + path;
    for (int i = 0; i < 100; ++i)
        if (server.ReadLine(std::chrono::milliseconds(100)).rfind(line, 0) == 0)
            return;
    ADD_FAILURE() << "the server never saw " << path;
}

// A download killed with SIGKILL at several points: the old file is the target afterwards, byte for
// byte with its time, never a truncated body; the next run finds it current by that time (304),
// clears what the killed run left, and a later new version replaces it whole.
TEST_F(NUFaults, KilledDownloadLeavesTheOldFileAndTheNextRunIsRight)
{
    constexpr off_t size = 4 << 20; // about five seconds at the server's pace
    const std::string path = "/slow/" + std::to_string(size);
    const std::string partial = file + ".download";
    const struct {
        const char* point;
        off_t bodyBytes; // kill once this much of the body is on disk; -1: once the request is asked
    } cases[] = {{"at the request", -1}, {"early in the body", 16 << 10}, {"halfway", size / 2}};
    for (const auto& c : cases) {
        LocalFile("old");
        TakeLog(*server);
        ToolChild child({"update", Url(path), file}, dir.File("tool.out"));
        WaitForRequest(*server, path);
        if (c.bodyBytes >= 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (SizeOf(partial) < c.bodyBytes && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_GE(SizeOf(partial), c.bodyBytes) << c.point;
        }
        child.Signal(SIGKILL);
        ASSERT_TRUE(child.Wait(std::chrono::seconds(10))) << c.point;
        EXPECT_TRUE(WIFSIGNALED(child.status)) << c.point << ": the download had ended before the kill";
        EXPECT_EQ(ReadFileBytes(file), "old") << c.point;
        struct stat info {};
        stat(file.c_str(), &info);
        EXPECT_EQ(info.st_mtime, FileTime) << c.point;
        EXPECT_FALSE(FileExists(bak)) << c.point;

        EXPECT_EQ(nu.Get(Url("/lm/" + std::to_string(FileTime) + "/1000"), file), 304) << c.point;
        EXPECT_EQ(ReadFileBytes(file), "old") << c.point;
        EXPECT_FALSE(FileExists(partial)) << c.point << ": the killed run's body is gone";
        EXPECT_EQ(nu.Get(Url("/data/100000"), file), 200) << c.point;
        EXPECT_EQ(ReadFileBytes(file), PatternBody(100000)) << c.point;
        EXPECT_FALSE(FileExists(bak)) << c.point;
        EXPECT_FALSE(FileExists(partial)) << c.point;
    }
}

// Ctrl-C in the tool while the server trickles its response head (the worker is blocked in the send
// for as long as the head keeps coming): the download ends promptly as cancelled, the file as it was.
TEST_F(NUFaults, ToolInterruptedDuringATricklingHeadEndsPromptly)
{
    LocalFile("old");
    TakeLog(*server);
    const std::string output = dir.File("tool.out");
    ToolChild child({"update", Url("/tricklehead"), file}, output);
    WaitForRequest(*server, "/tricklehead");
    // Well into the head, which goes on for a minute.
    server->ReadLine(std::chrono::milliseconds(500));
    const auto interrupted = std::chrono::steady_clock::now();
    child.Signal(SIGINT);
    ASSERT_TRUE(child.Wait(std::chrono::seconds(10)));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - interrupted);
    EXPECT_LT(took.count(), 3000) << "the blocked send waited for its time-out";
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 130) << "the exit status of a cancel";
    EXPECT_NE(ReadFileBytes(output).find("status 12017: cancelled\n"), std::string::npos)
        << ReadFileBytes(output);
    EXPECT_EQ(ReadFileBytes(file), "old");
    EXPECT_FALSE(FileExists(file + ".download"));
}

// A small tmpfs as the download's folder, mounted for the test and always unmounted again.
class NUDiskFull : public NUFaults {
  protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a small file system needs root";
        if (mount("tmpfs", mountPoint.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") !=
            0)
            GTEST_SKIP() << "tmpfs could not be mounted: " << std::strerror(errno);
        mounted = true;
        NUFaults::SetUp();
    }
    void TearDown() override
    {
        NUFaults::TearDown();
        if (mounted) {
            EXPECT_EQ(umount2(mountPoint.Path().c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
    }

    TempDir mountPoint;
    bool mounted = false;
    const std::string small = mountPoint.File("x.dat");
    const std::string smallBak = mountPoint.File("x.BAK");
};

TEST_F(NUDiskFull, StoresNothingAndPutsTheOldFileBack)
{
    WriteFileBytes(small, "old");
    SetModificationTime(small, FileTime);
    EXPECT_EQ(nu.Get(Url("/data/1000000"), small), 0);
    EXPECT_EQ(nu.ui.lastStatus, 0);
    EXPECT_EQ(ReadFileBytes(small), "old");
    EXPECT_FALSE(FileExists(smallBak));
    EXPECT_EQ(errors,
              std::vector<std::wstring>{L"The file " + Wide(small) + L" could not be read or written."});
    // Nothing is left taking the space: the next download that fits goes through.
    EXPECT_EQ(nu.Get(Url("/data/20000"), small), 200);
    EXPECT_EQ(ReadFileBytes(small), PatternBody(20000));
}

} // namespace
