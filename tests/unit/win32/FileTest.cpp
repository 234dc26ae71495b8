// Files, names in the file system, attributes, searches.
#include <windows.h>

#include "TestServer.h"
#include "win32/Utf8.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using NyxTest::TempDir;
using WinPort::Utf8ToWide;

namespace {

// Gives the tests a folder and names relative to it. Files are prepared and read back through the
// NyxTest helpers, so the Win32 calls under test don't have to vouch for themselves; Name and Open
// lead to those calls.
class Files : public ::testing::Test {
  protected:
    std::wstring Name(const std::string& relative) const { return Utf8ToWide(folder.File(relative)); }
    void Make(const std::string& relative, const std::string& bytes = "x")
    {
        NyxTest::WriteFileBytes(folder.File(relative), bytes);
    }
    // The caller owns the handle and closes it. On failure the result is INVALID_HANDLE_VALUE, and
    // the reason is in GetLastError.
    HANDLE Open(const std::string& relative, DWORD access, DWORD share, DWORD disposition) const
    {
        return CreateFileW(Name(relative).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }

    // googletest builds a new fixture object for each test, so each also gets its own TempDir.
    TempDir folder;
};

// Returns the names in the order in which the search delivers them, so a comparison with a list
// checks the order too.
std::vector<std::wstring> Find(const std::wstring& pattern)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    // A pattern without a match fails right here instead of giving an empty search, so there is no
    // handle to close.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled data with the first match, so it is stored before the next
    // one is asked for.
    do
        names.push_back(data.cFileName);
    while (FindNextFileW(search, &data));
    // FindNextFileW returns FALSE at the end and on a failure alike; only the last error tells
    // them apart. It is read before FindClose can change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    return names;
}

} // namespace

TEST_F(Files, CreationDispositions)
{
    Make("old.txt", "content");
    // A null contentAfter means that no file is expected, so nothing is read back.
    struct Case {
        const char* name;
        DWORD disposition;
        DWORD error; // the last error after the call
        bool opens;
        const char* contentAfter;
    } cases[] = {
        {"old.txt", CREATE_NEW, ERROR_FILE_EXISTS, false, "content"},
        {"old.txt", OPEN_EXISTING, ERROR_SUCCESS, true, "content"},
        {"old.txt", OPEN_ALWAYS, ERROR_ALREADY_EXISTS, true, "content"},
        {"old.txt", TRUNCATE_EXISTING, ERROR_SUCCESS, true, ""},
        {"new1.txt", OPEN_EXISTING, ERROR_FILE_NOT_FOUND, false, nullptr},
        {"missing/new.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND, false, nullptr},
        {"new2.txt", OPEN_ALWAYS, ERROR_SUCCESS, true, ""},
        {"new3.txt", CREATE_NEW, ERROR_SUCCESS, true, ""},
    };
    for (const auto& c : cases) {
        // Written anew each time because TRUNCATE_EXISTING empties it. The new files have a name
        // for each case, so none finds a file that another created.
        Make("old.txt", "content");
        HANDLE file = Open(c.name, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        // Checked on success too: OPEN_ALWAYS reports ERROR_ALREADY_EXISTS when it opens an
        // existing file and ERROR_SUCCESS when it creates one. Nothing clears the error
        // beforehand, so CreateFileW has to set it even when it succeeds.
        EXPECT_EQ(GetLastError(), c.error) << c.name << " " << c.disposition;
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.name << " " << c.disposition;
        if (file != INVALID_HANDLE_VALUE) {
            // Opened with share mode 0, so it is closed before the content is read back.
            CloseHandle(file);
        }
        if (c.contentAfter) {
            EXPECT_EQ(NyxTest::ReadFileBytes(folder.File(c.name)), c.contentAfter) << c.name;
        }
    }
    Make("old.txt", "content");
    // On an existing file CREATE_ALWAYS succeeds, empties it and still reports
    // ERROR_ALREADY_EXISTS.
    HANDLE file = Open("old.txt", GENERIC_WRITE, 0, CREATE_ALWAYS);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(file);
    EXPECT_EQ(NyxTest::ReadFileBytes(folder.File("old.txt")), "");
}

TEST_F(Files, ReadWriteSeekAndSize)
{
    HANDLE file = Open("data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);
    LARGE_INTEGER size, position, distance;
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 10);
    // Four back from the end of 10 bytes is position 6, so the read below gets 4 of the 16 bytes
    // it asks for.
    distance.QuadPart = -4;
    ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
    EXPECT_EQ(position.QuadPart, 6);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "6789");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr)); // end of file: TRUE with 0
    EXPECT_EQ(done, 0u);
    // 10 - 11 = -1 lies before the start of the file, which is refused.
    distance.QuadPart = -11;
    EXPECT_FALSE(SetFilePointerEx(file, distance, nullptr, FILE_END));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    distance.QuadPart = 3;
    // SetEndOfFile cuts at the current position, so the seek to 3 has to come first; the size then
    // drops from 10 to 3.
    SetFilePointerEx(file, distance, nullptr, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(file));
    ASSERT_TRUE(FlushFileBuffers(file));
    GetFileSizeEx(file, &size);
    EXPECT_EQ(size.QuadPart, 3);
    CloseHandle(file);

    // Possible only now that the first handle is closed, since its share mode 0 would keep out a
    // second open.
    HANDLE readOnly = Open("data.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(readOnly, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(SetEndOfFile(readOnly));
    CloseHandle(readOnly);
    // The value of a closed handle has to be refused, not read from.
    EXPECT_FALSE(ReadFile(readOnly, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Files, ShareModesAreEnforcedAmongOpens)
{
    Make("shared.txt");
    // Two opens have to agree both ways: the first's share mode must allow the second's access,
    // and the second's share mode must allow the access the first already has. The fourth case
    // fails on the latter: the reader shares only reading while a writer has the file open.
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    } cases[] = {
        {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
         true},
    };
    for (const auto& c : cases) {
        HANDLE first = Open("shared.txt", c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open("shared.txt", c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens) << c.firstShare << " " << c.secondAccess;
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        } else {
            CloseHandle(second);
        }
        // Both handles are closed by now, so the next pair starts with a file that nobody has
        // open.
        CloseHandle(first);
    }
    // A refused CREATE_ALWAYS leaves the content; deleting an open file needs FILE_SHARE_DELETE.
    Make("shared.txt", "keep");
    HANDLE open = Open("shared.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_EQ(Open("shared.txt", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    // The share check has to come before the emptying, or the refused open would have destroyed
    // the content.
    EXPECT_EQ(NyxTest::ReadFileBytes(folder.File("shared.txt")), "keep");
    EXPECT_FALSE(DeleteFileW(Name("shared.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(open);
    EXPECT_TRUE(DeleteFileW(Name("shared.txt").c_str()));
}

TEST_F(Files, NamesAttributesAndErrors)
{
    Make("file.txt");
    ASSERT_TRUE(CreateDirectoryW(Name("dir").c_str(), nullptr));
    Make("dir/inner.txt");
    // Its mode is set below to one without a write bit, which shows up as FILE_ATTRIBUTE_READONLY.
    Make("locked.txt");
    ::chmod(folder.File("locked.txt").c_str(), 0444);
    // A missing last part of the name gives ERROR_FILE_NOT_FOUND, a missing folder on the way to
    // it ERROR_PATH_NOT_FOUND.
    struct Case {
        const char* name;
        DWORD attributes;
        DWORD error;
    } cases[] = {
        {"file.txt", FILE_ATTRIBUTE_ARCHIVE, 0}, // new files carry the archive mark
        {"dir", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"dir\\inner.txt", FILE_ATTRIBUTE_ARCHIVE, 0}, // backslashes separate too
        {"locked.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, 0},
        {"none.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"none/inner.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Needed for the cases that succeed: they expect 0, and an error left by an earlier call
        // would otherwise still stand.
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(Name(c.name).c_str()), c.attributes) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_EQ(GetFileAttributesW(L""), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    EXPECT_FALSE(CreateDirectoryW(Name("dir").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(Name("none/sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // The folder still holds inner.txt.
    EXPECT_FALSE(RemoveDirectoryW(Name("dir").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    // Using the wrong call for the kind of entry gives different errors: ERROR_DIRECTORY for a
    // file here, ERROR_ACCESS_DENIED for the folder passed to DeleteFileW below.
    EXPECT_FALSE(RemoveDirectoryW(Name("file.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(DeleteFileW(Name("dir").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, which Open doesn't pass.
    EXPECT_EQ(Open("dir", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(Name("none.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, MoveReplacesOnlyWhenAsked)
{
    Make("a.txt", "A");
    Make("b.txt", "B");
    // The refused move has to leave both files in place, because the next one needs them.
    EXPECT_FALSE(MoveFileW(Name("a.txt").c_str(), Name("b.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(MoveFileExW(Name("a.txt").c_str(), Name("b.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(NyxTest::ReadFileBytes(folder.File("b.txt")), "A");
    EXPECT_EQ(GetFileAttributesW(Name("a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    // a.txt went away with the replacing move, so it is the source that is missing here; in the
    // next move the source exists and the target's folder is missing.
    EXPECT_FALSE(MoveFileW(Name("a.txt").c_str(), Name("c.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(MoveFileW(Name("b.txt").c_str(), Name("none/c.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, FileTimesRoundTrip)
{
    HANDLE file = Open("t.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    // The third field is the day of the week, which SystemTimeToFileTime ignores. The last one,
    // 500 ms, makes sure that fractions of a second survive.
    SYSTEMTIME when{2021, 6, 0, 15, 12, 30, 45, 500};
    FILETIME set;
    ASSERT_TRUE(SystemTimeToFileTime(&when, &set));
    // The times come in the order creation, access, write; null leaves the creation time alone.
    ASSERT_TRUE(SetFileTime(file, nullptr, &set, &set));
    FILETIME access, write;
    ASSERT_TRUE(GetFileTime(file, nullptr, &access, &write));
    // A FILETIME is one 64-bit count of 100 ns steps split into two halves, so both are compared.
    EXPECT_EQ(write.dwLowDateTime, set.dwLowDateTime);
    EXPECT_EQ(write.dwHighDateTime, set.dwHighDateTime);
    EXPECT_EQ(access.dwLowDateTime, set.dwLowDateTime);
    CloseHandle(file);
}

TEST_F(Files, FindMatchesWildcardsWithoutRegardToCase)
{
    // Mixed capitals and a name without a dot, so that the patterns below can tell the rules
    // apart.
    for (const char* name : {"a1.txt", "B2.TXT", "abc.txt", "README", "notes.md"})
        Make(name);
    CreateDirectoryW(Name("sub").c_str(), nullptr);
    // The expected order ignores case, so B2.TXT comes after abc.txt, and the dot entries lead.
    // "*.*" also takes names without a dot, while "*." takes only README and sub besides the dot
    // entries. "?" stands for one character, so "?2.txt" finds just B2.TXT.
    struct Case {
        const char* pattern;
        std::vector<std::wstring> names;
    } cases[] = {
        {"*", {L".", L"..", L"a1.txt", L"abc.txt", L"B2.TXT", L"notes.md", L"README", L"sub"}},
        {"*.*", {L".", L"..", L"a1.txt", L"abc.txt", L"B2.TXT", L"notes.md", L"README", L"sub"}},
        {"*.txt", {L"a1.txt", L"abc.txt", L"B2.TXT"}},
        {"?2.txt", {L"B2.TXT"}},
        {"a*", {L"a1.txt", L"abc.txt"}},
        {"readme", {L"README"}},
        {"*.", {L".", L"..", L"README", L"sub"}},
        {"*.zip", {}},
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        // Wine's FindFirstFileW takes "*." as "*", where Windows keeps the names without a dot.
        if (std::string(c.pattern) == "*.")
            continue;
#endif
        EXPECT_EQ(Find(Name(c.pattern)), c.names) << c.pattern;
    }

    WIN32_FIND_DATAW data;
    // An existing folder without a match and a missing folder give different errors.
    EXPECT_EQ(FindFirstFileW(Name("*.zip").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileW(Name("none\\*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A name without wildcards finds the folder itself and not what is in it.
    HANDLE search = FindFirstFileW(Name("sub").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(CloseHandle(search)); // searches end with FindClose
    EXPECT_TRUE(FindClose(search));
}
