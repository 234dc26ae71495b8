#include "NUTargetFile.h"

#include "TestServer.h"

#include <gtest/gtest.h>

using NyxWeb::NU::BackupName;
using NyxWeb::NU::ReplaceTarget;
using NyxWeb::NU::TemporaryName;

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
        // Leading dots start no extension: every dotfile has a backup of its own.
        {L"/home/u/.bashrc", L"/home/u/.bashrc.BAK"},
        {L"C:\\u\\.profile", L"C:\\u\\.profile.BAK"},
        {L".bashrc", L".bashrc.BAK"},
        {L"/home/u/..x", L"/home/u/..x.BAK"},
        {L"/home/u/.config.json", L"/home/u/.config.BAK"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupName(c.path).Std(), c.backup) << c.path;
}

class NUTargetFile : public ::testing::Test {
  protected:
    NyxTest::TempDir dir;
    const std::string file = dir.File("x.dat");
    const std::string bak = dir.File("x.BAK");
    static NyxStringT<wchar_t> Wide(const std::string& path) { return NyxStringT<wchar_t>(path.c_str()); }
    static bool Exists(const std::string& path) { return NyxWeb::NU::PathExists(Wide(path)); }
    const std::string temporary = NyxStringT<char>(TemporaryName(Wide(file))).Std();
};

TEST_F(NUTargetFile, CompleteBodyTakesThePlaceOfTheTarget)
{
    const struct {
        const char* before;     // the target beforehand; null: none
        const char* userBackup; // an x.BAK of the user's; null: none
    } cases[] = {{"old", nullptr}, {nullptr, nullptr}, {"old", "the user's"}, {nullptr, "the user's"}};
    for (const auto& c : cases) {
        std::remove(file.c_str());
        std::remove(bak.c_str());
        if (c.before)
            NyxTest::WriteFileBytes(file, c.before);
        if (c.userBackup)
            NyxTest::WriteFileBytes(bak, c.userBackup);
        NyxTest::WriteFileBytes(temporary, "new body");
        EXPECT_TRUE(ReplaceTarget(Wide(temporary), Wide(file)));
        EXPECT_EQ(NyxTest::ReadFileBytes(file), "new body");
        EXPECT_FALSE(Exists(temporary));
        if (c.userBackup)
            EXPECT_EQ(NyxTest::ReadFileBytes(bak), c.userBackup);
        else
            EXPECT_FALSE(Exists(bak)) << "the backup goes once the new file is in place";
    }
}

TEST_F(NUTargetFile, TargetThatCannotBeReplacedStaysAsItWas)
{
    // The new file is gone before it could take the target's place.
    NyxTest::WriteFileBytes(file, "old");
    EXPECT_FALSE(ReplaceTarget(Wide(temporary), Wide(file)));
    EXPECT_EQ(NyxTest::ReadFileBytes(file), "old");
    EXPECT_FALSE(Exists(bak));
}
