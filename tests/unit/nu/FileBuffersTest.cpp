// The local-file buffers of the downloads and uploads: the bytes reach the file (or the reader)
// whole and in order whatever the pieces' sizes, and a file that refuses is told at the write that
// reaches it.
#include "FileReadAhead.h"
#include "FileWriteBehind.h"

#include "TestServer.h"
#include "win32/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NyxTest::TempDir;
using NyxWeb::FileReadAhead;
using NyxWeb::FileWriteBehind;

namespace {

// Test sizes are derived from the writer's own constant, so they stay on its boundaries if it
// changes.
constexpr size_t kPiece = FileWriteBehind::kPieceSize;

// Opens `path` (UTF-8) in `mode`.
bool Open(CFile& file, const std::string& path, UINT mode)
{
    return file.Open(WinPort::Utf8ToWide(path).c_str(), mode) != FALSE;
}

// The bytes repeat only every 251 positions, so lost, doubled or swapped stretches usually show in
// a comparison. With seed 3 they begin 3, 134, 14.
std::string Pattern(size_t size, size_t seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) % 251);
    return bytes;
}

// Piece sizes around the buffer's: many small ones, exactly one buffer, one more, mixed.
const std::vector<std::vector<size_t>> kSizeCases = {
    {4069, 4069, 4069, 1, 100000, 4069, 300000, 17},
    {kPiece},
    {kPiece - 1, 2},
    {kPiece + 1, 5, 2 * kPiece},
    {},
};

TEST(FileWriteBehind, TheFileHoldsEveryWriteInOrderOnceFlushed)
{
    TempDir folder;
    for (size_t c = 0; c < kSizeCases.size(); ++c) {
        const std::string path = folder.File("out" + std::to_string(c));
        std::string expected;
        CFile file;
        ASSERT_TRUE(Open(file, path, CFile::modeCreate | CFile::modeWrite));
        {
            FileWriteBehind writes(file);
            for (size_t size : kSizeCases[c]) {
                // Seeding with the offset so far makes equal-sized pieces differ: the first piece
                // of 4069 begins with 0 and the second with 53, since 4069 % 251 is 53.
                const std::string piece = Pattern(size, expected.size());
                writes.Write(piece.data(), piece.size());
                expected += piece;
            }
            // Small pieces may still be in the buffer, so the file is complete only after this. It
            // has to come before file.Close(), because the buffer writes through that CFile.
            writes.Flush();
        }
        // The file was opened without a share flag and is therefore exclusive, so it is closed
        // before it is read back.
        file.Close();
        EXPECT_EQ(NyxTest::ReadFileBytes(path), expected) << "case " << c;
    }
}

TEST(FileWriteBehind, AFileThatRefusesThrowsAtTheWriteThatReachesIt)
{
    TempDir folder;
    const std::string path = folder.File("read-only");
    NyxTest::WriteFileBytes(path, "old");
    CFile file;
    ASSERT_TRUE(Open(file, path, CFile::modeRead));
    FileWriteBehind writes(file);
    // Turns the MFC exception into a bool, so that each step below can state whether it reaches
    // the file.
    auto throws = [](auto action) {
        bool thrown = false;
        TRY
        {
            action();
        }
        CATCH(CFileException, e)
        {
            thrown = true;
        }
        END_CATCH
        return thrown;
    };
    // Four bytes fit in the buffer and the read-only file is not touched yet, so the refusal comes
    // only with the Flush that follows.
    EXPECT_FALSE(throws([&] { writes.Write("kept", 4); }));
    EXPECT_TRUE(throws([&] { writes.Flush(); }));
    EXPECT_FALSE(throws([&] { writes.Flush(); })) << "the refused bytes are dropped, not written again";
    // A full piece is enough to make Write itself go to the file, so this time the exception comes
    // from Write and no Flush is needed.
    const std::string large(kPiece, 'x');
    EXPECT_TRUE(throws([&] { writes.Write(large.data(), large.size()); }));
    file.Close();
    EXPECT_EQ(NyxTest::ReadFileBytes(path), "old");
}

TEST(FileReadAhead, ReadsGiveTheFileWholeAndZeroAtItsEnd)
{
    TempDir folder;
    // Covers an empty file, a single byte, exactly one piece, and three pieces plus 4068 bytes,
    // one byte less than the smaller read size used below.
    for (size_t size : {size_t{0}, size_t{1}, kPiece, 3 * kPiece + 4068}) {
        const std::string path = folder.File("in" + std::to_string(size));
        const std::string content = Pattern(size, 3);
        NyxTest::WriteFileBytes(path, content);
        // One request is far smaller than a piece and the other 3 bytes larger, so reads both fall
        // inside a piece and run across its end.
        for (UINT count : {4069u, static_cast<UINT>(kPiece + 3)}) {
            CFile file;
            ASSERT_TRUE(Open(file, path, CFile::modeRead));
            FileReadAhead reads(file);
            std::string got;
            std::vector<char> buffer(count);
            for (UINT n; (n = reads.Read(buffer.data(), count)) != 0;) {
                got.append(buffer.data(), n);
                // Only the last read may be short. For the 1-byte file the first read returns 1 of
                // 4069, which is allowed because got then holds the whole file.
                if (n < count) {
                    EXPECT_EQ(got.size(), size) << "a short read before the end";
                }
            }
            // The end has to be stable: another read after the first 0 gives 0 again.
            EXPECT_EQ(reads.Read(buffer.data(), count), 0u);
            EXPECT_EQ(got, content) << size << " bytes in reads of " << count;
        }
    }
}

} // namespace
