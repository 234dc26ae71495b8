// NU downloads when the transfer breaks: the disk full while the body is written, the exchange cut,
// reset or stalled at each stage (through tests/servers/fault_proxy.py), and a backup left behind by
// an earlier interruption. Whatever breaks, the status says nothing was stored and the earlier file
// is back in place.
// Left out of the Windows build: the mounts are POSIX, and the stalls need the receive time-out
// honoured while the request is sent, which Wine's WinINet does not do.
#if !defined(_WIN32)
#include "NUFixture.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

using namespace NyxTest;

namespace {

class NUFaults : public NUServerTest {
  protected:
    void SetUp() override
    {
        NUServerTest::SetUp();
        NyxComponent::MessageMgr::SetErrorHandler(
            [this](const NyxStringT<wchar_t>& e) { errors.emplace_back(e.GetString()); });
        // The interface may set up the record as a host's does: here an Internet handle whose waits
        // last 1 s, so that a stalled server ends the download soon (the record closes it).
        nu.ui.onInit = [](CNUGet& record) {
            if (record.m_hInternet)
                return;
            record.m_hInternet = InternetOpenW(L"Morvane2", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
            DWORD timeout = 1000;
            for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                                 INTERNET_OPTION_RECEIVE_TIMEOUT})
                InternetSetOptionW(record.m_hInternet, option, &timeout, sizeof timeout);
        };
    }
    void TearDown() override { NyxComponent::MessageMgr::SetErrorHandler(nullptr); }

    // A proxy in front of the suite's server with fault_proxy.py's options.
    std::string ThroughProxy(const std::vector<std::string>& fault, const std::string& path)
    {
        std::vector<std::string> args{"--upstream", std::to_string(server->Port())};
        args.insert(args.end(), fault.begin(), fault.end());
        proxy.emplace("fault_proxy.py", args);
        return Url(path, *proxy);
    }

    std::optional<TestServer> proxy;
    std::vector<std::wstring> errors;
    ExSession nu;
};

// The download is broken at each stage: in the response head, at the start, middle and end of the
// body, by a close, a reset or a stall. The old file is back every time, no backup is left, and the
// interface heard the same status once.
TEST_F(NUFaults, InterruptedAtEveryStageRestoresTheOldFile)
{
    const struct {
        const char* stage;
        std::vector<std::string> fault;
        int status;
    } cases[] = {
        {"no answer at all", {"--fault", "cut", "--after", "0"}, 401},
        {"head cut in the status line", {"--fault", "cut", "--after", "10"}, 401},
        {"head reset", {"--fault", "reset", "--after", "30"}, 401},
        {"head stalled", {"--fault", "stall", "--after", "30"}, 401},
        {"body cut at its start", {"--fault", "cut", "--from-body", "--after", "0"}, 0},
        {"body cut in the middle", {"--fault", "cut", "--from-body", "--after", "50000"}, 0},
        {"body cut one byte short", {"--fault", "cut", "--from-body", "--after", "99999"}, 0},
        {"body reset in the middle", {"--fault", "reset", "--from-body", "--after", "50000"}, 0},
        {"body stalled in the middle", {"--fault", "stall", "--from-body", "--after", "50000"}, 0},
        {"request cut", {"--fault", "cut", "--side", "request", "--after", "5"}, 401},
    };
    for (const auto& c : cases) {
        LocalFile("old");
        nu.ui.lastStatus = -1;
        EXPECT_EQ(nu.Get(ThroughProxy(c.fault, "/data/100000"), file), c.status) << c.stage;
        EXPECT_EQ(ReadFileBytes(file), "old") << c.stage;
        EXPECT_FALSE(FileExists(bak)) << c.stage;
        EXPECT_EQ(nu.ui.lastStatus, c.status) << c.stage;
        EXPECT_EQ(nu.ui.dones, 1) << c.stage;
    }
    // The control case: the same way through the proxy stores the new content.
    LocalFile("old");
    EXPECT_EQ(nu.Get(ThroughProxy({"--fault", "pass"}, "/data/100000"), file), 200);
    EXPECT_EQ(ReadFileBytes(file), PatternBody(100000));
    EXPECT_FALSE(FileExists(bak));
    EXPECT_TRUE(errors.empty());
}

// A chunked body (no announced length) that breaks off between chunks is no whole body either.
TEST_F(NUFaults, ChunkedBodyCutRestoresTheOldFile)
{
    LocalFile("old");
    EXPECT_EQ(
        nu.Get(ThroughProxy({"--fault", "cut", "--from-body", "--after", "25000"}, "/chunked/100000"), file),
        0);
    EXPECT_EQ(ReadFileBytes(file), "old");
    EXPECT_FALSE(FileExists(bak));
}

// x.BAK from an earlier, interrupted download is never touched, and a download that breaks leaves
// the local file as it came (the body went to a file of its own); one that succeeds replaces it.
TEST_F(NUFaults, LeftoverBackupFromAnEarlierInterruption)
{
    WriteFileBytes(bak, "good old file");
    LocalFile("partial from last time");
    EXPECT_EQ(
        nu.Get(ThroughProxy({"--fault", "cut", "--from-body", "--after", "50000"}, "/data/100000"), file), 0);
    EXPECT_EQ(ReadFileBytes(bak), "good old file");
    EXPECT_EQ(ReadFileBytes(file), "partial from last time");
    EXPECT_EQ(nu.Get(Url("/data/100000"), file), 200);
    EXPECT_EQ(ReadFileBytes(file), PatternBody(100000));
    EXPECT_EQ(ReadFileBytes(bak), "good old file");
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

#endif // !defined(_WIN32)
