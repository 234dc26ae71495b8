// File streams on the real file system.
#include "NyxStream.h"
#include "StreamFixtures.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>

using NyxUtils::FileStream;
using NyxUtils::Stream;

namespace {

NyxStringT<wchar_t> Wide(const std::string& utf8)
{
    // The text is taken up to its first zero byte, so the case with a zero inside a name has to
    // add that zero after this conversion.
    return NyxStringT<wchar_t>(utf8.c_str());
}

// Listing the folder opens a descriptor of its own, which is counted as well, so only the
// difference between two calls means anything.
size_t OpenDescriptors()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

} // namespace

TEST(FileStreamTest, CreateWritesAFileThatOpenForReadGivesBack)
{
    NyxTest::TempDir dir;
    // The literal is split because a hex escape takes every hex digit that follows: the "e" of
    // "es" would become part of \xA9.
    std::string path = dir.File("donn\xC3\xA9"
                                "es.bin"); // a non-ASCII name reaches the disk as UTF-8
    {
        // The inner block ends the handle's life, so the file is closed before its bytes are read
        // back from disk.
        Stream out = FileStream::Create(Wide(path));
        ASSERT_TRUE(out);
        ASSERT_TRUE(out.Write("hello ", 6));
        ASSERT_TRUE(out.Write("world", 5));
        EXPECT_EQ(out.GetSize(), 11u);
        // Writing left the position at 11, the end, where a read would find nothing.
        ASSERT_TRUE(out.Seek(0));
        EXPECT_EQ(StreamTest::ReadAll(out), "hello world"); // created streams read too
    }
    EXPECT_EQ(NyxTest::ReadFileBytes(path), "hello world");

    Stream in = FileStream::OpenForRead(Wide(path));
    ASSERT_TRUE(in);
    ASSERT_TRUE(in.Seek(6));
    EXPECT_EQ(in.GetRemainingSize(), 5u);
    EXPECT_EQ(StreamTest::ReadAll(in), "world");
    EXPECT_FALSE(in.Write("x", 1));
    STATSTG stat;
    // The default flag also asks for the name, which the stream allocates and the caller must
    // release with CoTaskMemFree.
    ASSERT_EQ(in->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(NyxStringT<wchar_t>(stat.pwcsName), Wide(path));
    // The high half counts steps of 2^32 * 100 ns, about 429 seconds since 1601, so a real file
    // time never leaves it at zero.
    EXPECT_NE(stat.mtime.dwHighDateTime, 0u);
    CoTaskMemFree(stat.pwcsName);
}

TEST(FileStreamTest, CreateEmptiesAnExistingFile)
{
    NyxTest::TempDir dir;
    NyxTest::WriteFileBytes(dir.File("f"), "old contents");
    // The temporary handle goes away at the end of the statement, which closes the file before the
    // check. Had the old bytes stayed, the file would read "new contents".
    ASSERT_TRUE(FileStream::Create(Wide(dir.File("f"))).Write("new", 3));
    EXPECT_EQ(NyxTest::ReadFileBytes(dir.File("f")), "new");
}

TEST(FileStreamTest, ReleasingTheLastHandleClosesTheFile)
{
    NyxTest::TempDir dir;
    NyxTest::WriteFileBytes(dir.File("f"), "x");
    size_t before = OpenDescriptors();
    Stream a = FileStream::OpenForRead(Wide(dir.File("f")));
    Stream b = a;
    // Copies of a handle share one descriptor, and it stays open until the last of them is
    // released.
    EXPECT_EQ(OpenDescriptors(), before + 1);
    a.Release();
    EXPECT_EQ(OpenDescriptors(), before + 1);
    b.Release();
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(FileStreamTest, FailuresGiveAnEmptyHandleAndTheLastError)
{
    NyxTest::TempDir dir;
    struct Case {
        // A std::wstring keeps its own length and can therefore carry the zero inside the last
        // name.
        std::wstring path;
        bool create;
        DWORD error;
    };
    const Case cases[] = {
        {Wide(dir.File("missing")).GetString(), false, ERROR_FILE_NOT_FOUND},
        {Wide(dir.File("no/such/folder")).GetString(), true, ERROR_PATH_NOT_FOUND},
        {Wide(dir.Path()).GetString(), false, ERROR_ACCESS_DENIED}, // a folder is not a file
        {L"", false, ERROR_FILE_NOT_FOUND},
        // A zero inside the name must not open the shorter name before it.
        {Wide(dir.File("f")).GetString() + std::wstring(1, L'\0') + L"tail", true, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        // Cleared for each case, since two of them expect the same code and a leftover could pass
        // for a fresh one.
        SetLastError(0);
        Stream s = c.create ? FileStream::Create(NyxStringT<wchar_t>(c.path))
                            : FileStream::OpenForRead(NyxStringT<wchar_t>(c.path));
        EXPECT_FALSE(s);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Had the name been cut at its zero, the last case would have created this file.
    EXPECT_FALSE(std::filesystem::exists(dir.File("f")));
}
