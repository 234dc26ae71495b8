// CFile: Open reports failure by FALSE; reads, writes, Remove and Rename throw CFileException*.
#include <afx.h>

#include "TestServer.h"
#include "win32/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using NyxTest::TempDir;
using WinPort::Utf8ToWide;

namespace {

// GoogleTest builds a new fixture for each test, so each gets its own TempDir. CFile takes the
// wide path from Name, while the NyxTest helpers take the narrow one from folder.File.
class AfxFile : public ::testing::Test {
  protected:
    std::wstring Name(const std::string& relative) const { return Utf8ToWide(folder.File(relative)); }
    TempDir folder;
};

// Runs the action and returns the cause of the CFileException it throws (-1 when none).
template <typename Action> int CauseOf(Action action, std::wstring* fileName = nullptr)
{
    // Stays -1 when the action ends normally, which lets callers assert success with the same
    // helper. In that case fileName is left untouched.
    int cause = -1;
    TRY
    {
        action();
    }
    CATCH(CFileException, e)
    {
        // The cause and name are copied out here because END_CATCH releases the exception, and e
        // must not be used after it.
        cause = e->m_cause;
        if (fileName)
            *fileName = e->m_strFileName;
    }
    END_CATCH
    return cause;
}

} // namespace

TEST_F(AfxFile, OpenFailuresReturnFalseWithTheCause)
{
    NyxTest::WriteFileBytes(folder.File("busy.txt"), "x");
    CreateDirectoryW(Name("dir").c_str(), nullptr);
    // Has to stay open through the whole loop: the busy.txt case gets its sharing violation from
    // this handle, even though that case itself asks for shareDenyNone.
    CFile holder;
    ASSERT_TRUE(holder.Open(Name("busy.txt").c_str(), CFile::modeRead)); // no share flag: exclusive
    struct Case {
        const char* name;
        UINT flags;
        int cause;
        LONG osError;
    } cases[] = {
        {"none.txt", CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
        {"none/x.txt", CFile::modeCreate | CFile::modeWrite, CFileException::badPath, ERROR_PATH_NOT_FOUND},
        {"dir", CFile::modeRead, CFileException::accessDenied, ERROR_ACCESS_DENIED},
        {"busy.txt", CFile::modeRead | CFile::shareDenyNone, CFileException::sharingViolation,
         ERROR_SHARING_VIOLATION},
    };
    // Every case uses a new CFile and a new CFileException, so no cause or handle can carry over
    // from the row before.
    for (const auto& c : cases) {
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(Name(c.name).c_str(), c.flags, &error)) << c.name;
        EXPECT_EQ(error.m_cause, c.cause) << c.name;
        EXPECT_EQ(error.m_lOsError, c.osError) << c.name;
        EXPECT_EQ(error.m_strFileName, Name(c.name));
        // A failed Open leaves no handle behind, so the same object can be opened again on the
        // next line, this time without an exception object.
        EXPECT_EQ(file.m_hFile, CFile::hFileNull);
        EXPECT_FALSE(file.Open(Name(c.name).c_str(), c.flags)); // the exception is optional
    }
    // The constructor has no return value to report with, so the same missing file that makes Open
    // return FALSE makes it throw.
    EXPECT_EQ(CauseOf([&] { CFile opened(Name("none.txt").c_str(), CFile::modeRead); }),
              CFileException::fileNotFound);
}

TEST_F(AfxFile, WritesReadsSeeksAndSizes)
{
    const std::wstring name = Name("data.bin");
    {
        CFile file;
        ASSERT_TRUE(file.Open(name.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary));
        EXPECT_EQ(file.GetFilePath(), name);
        EXPECT_EQ(file.GetFileName(), L"data.bin");
        file.Write("hello world", 11);
        EXPECT_EQ(file.GetLength(), 11u);
        EXPECT_EQ(file.GetPosition(), 11u);
        // Five back from the end of 11 bytes is position 6, just after the space, so the next read
        // returns the 5 bytes of "world" although the buffer has room for 16. The read after that
        // returns 0, which is how the end of the file shows.
        EXPECT_EQ(file.Seek(-5, CFile::end), 6u);
        char buffer[16] = {};
        EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);
        EXPECT_EQ(std::string(buffer, 5), "world");
        EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
        // Cuts the file to "hello", which the second block then extends.
        file.SetLength(5);
        EXPECT_EQ(file.SeekToEnd(), 5u);
        file.Flush();
        file.Close();
        EXPECT_TRUE(file.GetFilePath().empty());
        file.Close(); // closing a closed file does nothing
    }
    {
        CFile file;
        // With modeNoTruncate, modeCreate opens the existing file and keeps its 5 bytes. Without
        // that flag the final content would be only "!".
        ASSERT_TRUE(file.Open(name.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite));
        // A newly opened file starts at position 0, so without this the write would give "!ello".
        file.SeekToEnd();
        file.Write("!", 1);
    } // the destructor closes
    EXPECT_EQ(NyxTest::ReadFileBytes(folder.File("data.bin")), "hello!");
}

TEST_F(AfxFile, ReadWriteAndSeekFailuresThrow)
{
    NyxTest::WriteFileBytes(folder.File("r.txt"), "abc");
    CFile reader;
    ASSERT_TRUE(reader.Open(Name("r.txt").c_str(), CFile::modeRead | CFile::shareDenyWrite));
    std::wstring fileName;
    // The file was opened for reading only, so the write is refused, and the exception carries the
    // full path that was passed to Open.
    EXPECT_EQ(CauseOf([&] { reader.Write("x", 1); }, &fileName), CFileException::accessDenied);
    EXPECT_EQ(fileName, Name("r.txt"));
    // One byte before the beginning would be a negative position, reported as badSeek.
    EXPECT_EQ(CauseOf([&] { reader.Seek(-1, CFile::begin); }), CFileException::badSeek);
    // Abort closes the handle without throwing. The calls below therefore run on an object with no
    // open file and must report invalidFile.
    reader.Abort();
    char byte;
    EXPECT_EQ(CauseOf([&] { reader.Read(&byte, 1); }), CFileException::invalidFile);
    EXPECT_EQ(CauseOf([&] { reader.GetLength(); }), CFileException::invalidFile);
}

TEST_F(AfxFile, RemoveAndRenameThrowOnFailure)
{
    NyxTest::WriteFileBytes(folder.File("a.dat"), "A");
    NyxTest::WriteFileBytes(folder.File("b.dat"), "B");
    std::wstring fileName;
    EXPECT_EQ(CauseOf([&] { CFile::Remove(Name("none.dat").c_str()); }, &fileName),
              CFileException::fileNotFound);
    EXPECT_EQ(fileName, Name("none.dat"));
    // Both files exist, so the rename is refused and both stay. The exception names the source,
    // a.dat, not the target that stood in the way.
    EXPECT_EQ(CauseOf([&] { CFile::Rename(Name("a.dat").c_str(), Name("b.dat").c_str()); }, &fileName),
              CFileException::accessDenied); // an existing target is never replaced
    EXPECT_EQ(fileName, Name("a.dat"));
    // -1 is CauseOf's value for no exception, so this rename and the removal after it must
    // succeed.
    EXPECT_EQ(CauseOf([&] { CFile::Rename(Name("a.dat").c_str(), Name("a.BAK").c_str()); }), -1);
    EXPECT_EQ(CauseOf([&] { CFile::Remove(Name("b.dat").c_str()); }), -1);
    // Looks at the disk itself: the renamed file is found under its new name, and the lookup of
    // the removed one fails.
    EXPECT_EQ(GetFileAttributesW(Name("a.BAK").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(Name("b.dat").c_str()), INVALID_FILE_ATTRIBUTES);
}
