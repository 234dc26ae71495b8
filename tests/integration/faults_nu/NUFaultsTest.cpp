// NU downloads when the transfer breaks: the exchange cut, reset or stalled at each stage (through
// tests/servers/fault_proxy.py), and a backup left behind by an earlier interruption. Whatever
// breaks, the status says nothing was stored and the earlier file is back in place.
#include "NUFaults.h"

using namespace NyxTest;

namespace {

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

} // namespace
