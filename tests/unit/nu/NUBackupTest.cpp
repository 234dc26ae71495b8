/*
 * Checks how an existing file is moved aside before a download and what becomes of it afterwards.
 * BackupName derives the .BAK name from a path, MakeBackup renames the file to it, and
 * SettleBackup uses the transfer's status to drop the backup or put it back. An empty backup name
 * links the last two: MakeBackup returns it when nothing was moved, and SettleBackup then leaves
 * the file alone. The file tests work on real files in a temporary folder.
 */
#include "NUBackup.h"

#include "TestServer.h"

#include <gtest/gtest.h>

using NyxWeb::NU::BackupName;
using NyxWeb::NU::MakeBackup;
using NyxWeb::NU::SettleBackup;

TEST(NUBackupName, ExtensionOfTheFileNameOnly)
{
    const struct {
        const wchar_t* path;
        const wchar_t* backup;
    } cases[] = {
        {L"C:\\d\\a.dat", L"C:\\d\\a.BAK"},
        {L"/srv/x.dat", L"/srv/x.BAK"},
        {L"/srv/archive.tar.gz", L"/srv/archive.tar.BAK"},
        {L"x.", L"x.BAK"},
        // A dot in a folder name, or none at all, keeps the backup beside the file.
        {L"/srv/v1.2/readme", L"/srv/v1.2/readme.BAK"},
        {L"C:\\v1.2\\readme", L"C:\\v1.2\\readme.BAK"},
        {L"readme", L"readme.BAK"},
        {L"", L".BAK"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupName(c.path).Std(), c.backup) << c.path;
}

class NUBackupFiles : public ::testing::Test {
  protected:
    NyxTest::TempDir dir;
    // Must stay below dir, because members are initialised in declaration order and both paths are
    // built from it.
    const std::string file = dir.File("x.dat");
    const std::string bak = dir.File("x.BAK");
    static NyxStringT<wchar_t> Wide(const std::string& path) { return NyxStringT<wchar_t>(path.c_str()); }
    static bool Exists(const std::string& path) { return NyxWeb::NU::PathExists(Wide(path)); }
};

TEST_F(NUBackupFiles, MovesTheFileAsideUnlessTheNameIsTaken)
{
    NyxTest::WriteFileBytes(file, "old");
    EXPECT_EQ(MakeBackup(Wide(file)).Std(), Wide(bak).Std());
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(NyxTest::ReadFileBytes(bak), "old");

    // The backup from the first half still holds the name, so the second call must return an empty
    // name and change neither file.
    NyxTest::WriteFileBytes(file, "newer");
    EXPECT_TRUE(MakeBackup(Wide(file)).IsEmpty());
    EXPECT_EQ(NyxTest::ReadFileBytes(file), "newer");
    EXPECT_EQ(NyxTest::ReadFileBytes(bak), "old");
}

TEST_F(NUBackupFiles, NewContentDropsTheBackupAnythingElseRestoresIt)
{
    const struct {
        // Only 200, 206 and 302 keep the new file. Every other status restores the old one,
        // including 304, which brings no new content, and 0.
        int status;
        bool kept;
    } cases[] = {{200, true},  {206, true},  {302, true},  {304, false},  {0, false},
                 {401, false}, {404, false}, {500, false}, {12017, false}};
    for (const auto& c : cases) {
        // Both files are written anew for each status, because settling uses up the backup
        // whichever way it goes.
        NyxTest::WriteFileBytes(bak, "old");
        NyxTest::WriteFileBytes(file, "downloaded");
        SettleBackup(Wide(file), Wide(bak), c.status);
        EXPECT_FALSE(Exists(bak)) << c.status;
        EXPECT_EQ(NyxTest::ReadFileBytes(file), c.kept ? "downloaded" : "old") << c.status;
    }
}

TEST_F(NUBackupFiles, RestoresWhenNothingWasWritten)
{
    NyxTest::WriteFileBytes(bak, "old");
    // The target does not exist here, so restoring has to work without a file to replace.
    SettleBackup(Wide(file), Wide(bak), 0);
    EXPECT_EQ(NyxTest::ReadFileBytes(file), "old");
}

TEST_F(NUBackupFiles, WithoutBackupNothingIsTouched)
{
    NyxTest::WriteFileBytes(file, "error page");
    // With a backup, 404 would bring the old content back. The empty name means there is none, so
    // even the error page stays.
    SettleBackup(Wide(file), NyxStringT<wchar_t>(), 404);
    EXPECT_EQ(NyxTest::ReadFileBytes(file), "error page");
}
