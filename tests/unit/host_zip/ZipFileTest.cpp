// ZipFile: archives made here are read back by Python's zipfile (and unzip, when installed).
#include "../host_stream/StreamFixtures.h"
#include "NyxZip.h"
#include "TestServer.h"
#include "ZipRecords.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>

using NyxUtils::FileStream;

namespace {

// Only the text up to the first zero byte is passed on, since c_str() carries no length.
NyxStringT<wchar_t> Wide(const std::string& utf8)
{
    return NyxStringT<wchar_t>(utf8.c_str());
}

struct CommandResult {
    int status;
    std::string output;
};

// Runs a shell command with its error output merged into the result. A status of -1 covers two
// cases, a pipe that could not be opened and a command that did not exit normally, so a test that
// expects 0 fails on both.
CommandResult RunCommand(const std::string& command)
{
    CommandResult result{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char piece[4096];
    // fread gives 0 at the end of the output or on an error, and either ends the loop. The piece
    // has no terminator, so it is appended by its length.
    for (size_t n; (n = fread(piece, 1, sizeof piece, pipe)) > 0;)
        result.output.append(piece, n);
    // pclose waits for the command and returns its wait status. The output has to be drained
    // first: a command still writing to a closed pipe could be ended by a signal.
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single quotes make the shell take spaces, backslashes and dollar signs literally. The text
// itself must hold no single quote, which would end the quoting.
std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

// Python's verdict: the entry lines and "OK", or the failure.
CommandResult Check(const std::string& archive, const std::string& extractTo = "-")
{
    // The script takes the archive and a directory to extract to. Tests that read extracted files
    // back pass a real directory, the others leave the "-".
    return RunCommand(std::string(NYX_PYTHON) + " " + Quote(NYX_ZIP_CHECK_SCRIPT) + " " + Quote(archive) +
                      " " + Quote(extractTo));
}

// The entry lines of Python's verdict without their last field (the time), each "name\tsize\tmethod\tzip64".
std::vector<std::string> Entries(const std::string& output)
{
    std::vector<std::string> entries;
    // Splits at newlines, so text after the last newline is ignored.
    for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = output.substr(start, end - start);
        // Cutting at the last tab turns "one\t11\t8\t1\t<time>" into "one\t11\t8\t1". A line
        // without a tab is kept whole, so an unexpected message shows up in the comparison instead
        // of vanishing.
        if (line != "OK")
            entries.push_back(line.substr(0, line.rfind('\t')));
    }
    return entries;
}

// Gives the same bytes for the same seed on every run, so a failure can be repeated. The unsigned
// arithmetic wraps at 32 bits by definition.
std::string Random(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1103515245 + 12345;
        // Takes bits 16 to 23 because the low bits of such a generator repeat after short periods,
        // which would let the data compress.
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

class ZipFileTest : public testing::Test {
  protected:
    // Writes the bytes to a new file and returns its path. The entry name goes only into the files
    // list, next to the expected contents; the file on disk is named by number, so names with
    // slashes or non-ASCII letters need no matching path.
    std::string Source(const std::string& name, const std::string& bytes)
    {
        std::string path = dir.File("src-" + std::to_string(sources++));
        NyxTest::WriteFileBytes(path, bytes);
        files.emplace_back(name, bytes);
        return path;
    }

    NyxTest::TempDir dir;
    // Entry names and contents in the order Source was called, so files[1] is the second source of
    // the test.
    std::vector<std::pair<std::string, std::string>> files;
    // Keeps growing when files is cleared, so a later round does not overwrite the sources of an
    // earlier one.
    int sources = 0;
};

} // namespace

TEST_F(ZipFileTest, ArchivesOpenElsewhereWithIdenticalContents)
{
    // Level 0 stores the data, which is method 0 in the archive; levels 3 and 9 both deflate,
    // which is method 8.
    for (int compression : {0, 3, 9}) {
        files.clear();
        std::string archive = dir.File("a" + std::to_string(compression) + ".zip");
        ZipFile zip;
        ASSERT_TRUE(zip.Create(FileStream::Create(Wide(archive))));
        // The expected sizes below follow from these contents: 5000 + 11 = 5011 for the log, 14
        // and 26 for the last two. The accented name is split into two literals because the "e"
        // after \xA9 is a hex digit and would be read as part of the escape.
        const std::pair<std::string, std::string> inputs[] = {
            {"log.txt", std::string(5000, 'a') + "end of log\n"},
            {"random.bin", Random(600000, 7)}, // incompressible, several pieces
            {"empty", ""},
            {"donn\xC3\xA9"
             "es.txt",
             "non-ASCII name"},
            {"folder\\inner.txt", "backslash becomes a folder"},
        };
        for (const auto& [name, bytes] : inputs) {
            std::string path = Source(name, bytes);
            // tm_year counts from 1900 and tm_mon from 0, so 121 and 2 mean March 2021. The second
            // is odd on purpose: 9 has to come back as 8. With tm_isdst at -1, mktime works out
            // daylight saving itself.
            tm local{};
            local.tm_year = 121, local.tm_mon = 2, local.tm_mday = 4; // 2021-03-04
            local.tm_hour = 5, local.tm_min = 6, local.tm_sec = 9, local.tm_isdst = -1;
            const timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            ASSERT_TRUE(zip.AddFile(Wide(name), Wide(path), compression)) << name;
        }
        // The central directory, which readers start from, comes last in a zip, so the archive can
        // be checked only after Close.
        ASSERT_TRUE(zip.Close());

        std::string out = dir.File("out" + std::to_string(compression));
        CommandResult check = Check(archive, out);
        ASSERT_EQ(check.status, 0) << check.output;
        // The method and Zip64 fields expected of each entry. The empty file is no exception: at
        // levels 3 and 9 it is marked as deflated too.
        std::string method = compression == 0 ? "\t0\t0" : "\t8\t0";
        EXPECT_EQ(Entries(check.output),
                  (std::vector<std::string>{"log.txt\t5011" + method, "random.bin\t600000" + method,
                                            "empty\t0" + method,
                                            "donn\xC3\xA9"
                                            "es.txt\t14" +
                                                method,
                                            "folder/inner.txt\t26" + method}));
        // The entry's time is its file's, in local time, to the two seconds the format can hold.
        EXPECT_NE(check.output.find("log.txt\t5011" + method + "\t2021-03-04 05:06:08\n"), std::string::npos)
            << check.output;
        EXPECT_EQ(NyxTest::ReadFileBytes(out + "/log.txt"), inputs[0].second);
        EXPECT_EQ(NyxTest::ReadFileBytes(out + "/random.bin"), inputs[1].second);
        EXPECT_EQ(NyxTest::ReadFileBytes(out + "/empty"), "");
        EXPECT_EQ(NyxTest::ReadFileBytes(out + "/donn\xC3\xA9"
                                               "es.txt"),
                  inputs[3].second);
        EXPECT_EQ(NyxTest::ReadFileBytes(out + "/folder/inner.txt"), inputs[4].second);

        // A second reader with its own code, used only where it is installed; without it Python's
        // verdict has to do.
        if (std::filesystem::exists("/usr/bin/unzip")) {
            CommandResult unzip = RunCommand("/usr/bin/unzip -t " + Quote(archive));
            EXPECT_EQ(unzip.status, 0) << unzip.output;
            EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;
        }
    }
}

TEST_F(ZipFileTest, RefusedEntriesLeaveTheArchiveSound)
{
    std::string archive = dir.File("a.zip");
    std::string good = Source("good.txt", "kept");
    ZipFile zip;
    EXPECT_FALSE(zip.AddFile(L"x", Wide(good), 3)); // no archive yet
    ASSERT_TRUE(zip.Create(FileStream::Create(Wide(archive))));
    // Create is refused while an archive is open, and the first archive goes on unharmed.
    EXPECT_FALSE(zip.Create(FileStream::Create(Wide(dir.File("second.zip")))));
    // Names that could land outside the folder being extracted to: absolute with either slash, a
    // ".." step at the start, in the middle or alone, and a drive letter. The empty name is
    // refused as well.
    const wchar_t* refusedNames[] = {L"", L"/etc/passwd", L"\\abs", L"../up", L"a/../../b", L"..", L"C:\\x"};
    for (const wchar_t* name : refusedNames)
        EXPECT_FALSE(zip.AddFile(name, Wide(good), 3)) << name;
    EXPECT_FALSE(zip.AddFile(L"missing", Wide(dir.File("no-such-file")), 3));
    EXPECT_FALSE(zip.AddFile(L"folder", Wide(dir.Path()), 3));
    // Levels run from 0 to 9, so these are the nearest values outside.
    EXPECT_FALSE(zip.AddFile(L"bad-level", Wide(good), 10));
    EXPECT_FALSE(zip.AddFile(L"bad-level", Wide(good), -1));
    EXPECT_TRUE(zip.AddFile(L"good.txt", Wide(good), 3));
    EXPECT_TRUE(zip.AddFile(L"a..b/c..", Wide(good), 3)); // dots inside names are fine
    ASSERT_TRUE(zip.Close());
    // The first Close ended the archive, so there is nothing left to close.
    EXPECT_FALSE(zip.Close());
    CommandResult check = Check(archive);
    ASSERT_EQ(check.status, 0) << check.output;
    // The exact list shows that a refused call leaves no entry behind, and that the entries added
    // after the refusals are still found and read.
    EXPECT_EQ(Entries(check.output), (std::vector<std::string>{"good.txt\t4\t8\t0", "a..b/c..\t4\t8\t0"}));
}

TEST_F(ZipFileTest, DestructionCompletesAnArchiveAndAnEmptyOneIsValid)
{
    std::string archive = dir.File("a.zip");
    {
        ZipFile zip;
        ASSERT_TRUE(zip.Create(FileStream::Create(Wide(archive))));
        // There is no Close here: leaving the scope has to write the closing records, or Python
        // would reject the file.
        ASSERT_TRUE(zip.AddFile(L"f", Wide(Source("f", "data")), 3));
    }
    EXPECT_EQ(Check(archive).status, 0);

    std::string empty = dir.File("empty.zip");
    {
        ZipFile zip;
        ASSERT_TRUE(zip.Create(FileStream::Create(Wide(empty))));
        ASSERT_TRUE(zip.Close());
    }
    // An archive without entries is just the end of central directory record, 22 bytes when it has
    // no comment.
    EXPECT_EQ(NyxTest::ReadFileBytes(empty).size(), 22u);
    CommandResult check = Check(empty);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output, "OK\n");
}

TEST_F(ZipFileTest, AFailedWriteBreaksTheArchiveForEveryLaterCall)
{
    std::string source = Source("f", "data");
    ZipFile zip;
    // A read-only stream takes no bytes.
    ASSERT_TRUE(zip.Create(FileStream::OpenForRead(Wide(source))));
    EXPECT_FALSE(zip.AddFile(L"f", Wide(source), 3));
    // The source is readable and the level valid, so this call fails only because of the earlier
    // one.
    EXPECT_FALSE(zip.AddFile(L"g", Wide(source), 0));
    EXPECT_FALSE(zip.Close());
    EXPECT_FALSE(zip.Create(NyxUtils::Stream()));
}

// Offsets past 4 GiB: the archive starts after a sparse 4.5 GiB preamble, which costs no disk.
TEST_F(ZipFileTest, OffsetsPastFourGiBUseZip64Records)
{
    std::string archive = dir.File("far.zip");
    NyxUtils::Stream stream = FileStream::Create(Wide(archive));
    // 9 << 29 is 4831838208, past the 4294967295 that a 32-bit offset can hold. The seek comes
    // before Create so that the archive begins there.
    ASSERT_TRUE(stream.Seek(int64_t(9) << 29));
    ZipFile zip;
    ASSERT_TRUE(zip.Create(stream));
    ASSERT_TRUE(zip.AddFile(L"one", Wide(Source("one", "first entry")), 3));
    ASSERT_TRUE(zip.AddFile(L"two", Wide(Source("two", Random(1000, 3))), 0));
    ASSERT_TRUE(zip.Close());
    stream.Release();
    std::string out = dir.File("out");
    CommandResult check = Check(archive, out);
    ASSERT_EQ(check.status, 0) << check.output;
    // The last field is 1 although the sizes are just 11 and 1000: the offset alone calls for
    // Zip64.
    EXPECT_EQ(Entries(check.output), (std::vector<std::string>{"one\t11\t8\t1", "two\t1000\t0\t1"}));
    EXPECT_EQ(NyxTest::ReadFileBytes(out + "/two"), files[1].second);
}

// An entry whose source announces more than 4 GiB gets Zip64 sizes from its local header on; a
// source that then gives less shows the records without moving gigabytes.
TEST_F(ZipFileTest, AnEntryThatMayPassFourGiBUsesZip64Sizes)
{
    NyxUtils::Stream target = NyxUtils::MemStream::Create();
    Zip::Writer writer(target);
    for (int compression : {0, 6}) {
        auto* source = new StreamTest::ScriptedStream("announced big, delivered small", 1000);
        // 5 << 30 is 5368709120 bytes, more than a 32-bit size field holds, while the stream
        // delivers only the 30 bytes of its text.
        source->announcedSize = uint64_t(5) << 30;
        ASSERT_TRUE(
            writer.Add(compression ? L"deflated" : L"stored", StreamTest::Attach(source), compression));
    }
    // One byte of known size. Its Zip64 field is expected to be 0, so the choice is made per entry
    // and does not carry over from the two before.
    ASSERT_TRUE(writer.Add(L"plain", NyxUtils::MemStream::OpenOnCopy("x", 1), 6));
    ASSERT_TRUE(writer.Finish());
    // Writing left the position at the end, so the stream is rewound before it is read back.
    ASSERT_TRUE(target.Seek(0));
    std::string archive = dir.File("a.zip");
    NyxTest::WriteFileBytes(archive, StreamTest::ReadAll(target));
    CommandResult check = Check(archive, dir.File("out"));
    ASSERT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(Entries(check.output),
              (std::vector<std::string>{"stored\t30\t0\t1", "deflated\t30\t8\t1", "plain\t1\t8\t0"}));
    EXPECT_EQ(NyxTest::ReadFileBytes(dir.File("out/deflated")), "announced big, delivered small");
    if (std::filesystem::exists("/usr/bin/unzip")) {
        CommandResult unzip = RunCommand("/usr/bin/unzip -t " + Quote(archive));
        EXPECT_EQ(unzip.status, 0) << unzip.output;
    }
}

// The same with a real entry larger than 4 GiB, from a sparse file (zeros deflate to a few
// megabytes). It takes a quarter of a minute, so it runs only when asked for
// (--gtest_also_run_disabled_tests).
TEST_F(ZipFileTest, DISABLED_AnEntryPastFourGiBUsesZip64Sizes)
{
    std::string source = dir.File("big");
    // 4294967296 + 12345 = 4294979641, just past the 32-bit limit.
    const uint64_t size = (uint64_t(1) << 32) + 12345;
    NyxTest::WriteFileBytes(source, "");
    // resize_file needs an existing file, hence the empty write before it. The added length reads
    // as zeros.
    std::filesystem::resize_file(source, size);
    std::string archive = dir.File("big.zip");
    ZipFile zip;
    ASSERT_TRUE(zip.Create(FileStream::Create(Wide(archive))));
    ASSERT_TRUE(zip.AddFile(L"big", Wide(source), 1));
    // The big entry shrinks to a few megabytes, so this one starts below 4 GiB and needs no Zip64
    // field of its own.
    ASSERT_TRUE(zip.AddFile(L"after", Wide(Source("after", "small")), 3));
    ASSERT_TRUE(zip.Close());
    CommandResult check = Check(archive);
    ASSERT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(Entries(check.output),
              (std::vector<std::string>{"big\t" + std::to_string(size) + "\t8\t1", "after\t5\t8\t0"}));
}

// The Zip64 extra of a central header holds exactly the fields whose 32-bit slot overflowed.
TEST(ZipRecords, CentralZip64ExtraHoldsTheOverflowingFieldsInOrder)
{
    // Reads eight bytes as a little-endian number, from the highest byte at + 7 down. The cast to
    // unsigned char keeps bytes from 0x80 up from being sign-extended over the rest.
    auto u64 = [](const std::string& s, size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(s[at + i]);
        return v;
    };
    Zip::Entry e;
    e.name = "n";
    e.size = 100;
    e.compressedSize = 50;
    e.offset = uint64_t(5) << 32;
    std::string onlyOffset = Zip::CentralHeader(e);
    // 46 fixed bytes, the one-byte name, 4 bytes for the extra's id and length, then the 8-byte
    // offset alone. The value therefore starts at 46 + 1 + 4 = 51.
    ASSERT_EQ(onlyOffset.size(), 46u + 1 + 4 + 8);
    EXPECT_EQ(u64(onlyOffset, 51), e.offset);

    e.zip64Sizes = true; // sizes chosen as Zip64 before the data: both sizes go to the extra
    e.offset = 10;
    std::string sizes = Zip::CentralHeader(e);
    // The extra now holds 16 bytes: the full size at 51 and the compressed size at 59. The offset
    // of 10 fits its 32-bit slot and stays out.
    ASSERT_EQ(sizes.size(), 46u + 1 + 4 + 16);
    EXPECT_EQ(u64(sizes, 51), 100u);
    EXPECT_EQ(u64(sizes, 59), 50u);

    std::string plain = Zip::EndRecords(3, 100, 50);
    EXPECT_EQ(plain.size(), 22u);
    // 70000 is above 65535, so two records precede the usual 22 bytes: the 56-byte Zip64 end
    // record, with its entry count at byte 24, and the 20-byte locator.
    std::string many = Zip::EndRecords(70000, 100, 50); // more entries than the 16-bit count holds
    ASSERT_EQ(many.size(), 56u + 20 + 22);
    EXPECT_EQ(u64(many, 24), 70000u);
    // The usual record starts at 56 + 20 = 76. Its two 16-bit entry counts lie at byte 8 and are
    // all ones, which sends a reader to the Zip64 record.
    EXPECT_EQ(many.substr(56 + 20 + 8, 4), std::string("\xFF\xFF\xFF\xFF", 4));
}
