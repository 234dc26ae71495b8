// SystemIO::Path, SystemIO::File and NyxUtils::FileFind on a real folder tree.
#include <NyxPath.h>

#include <TestServer.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using W = NyxStringT<wchar_t>;
namespace Path = SystemIO::Path;
namespace File = SystemIO::File;

// Checks path arithmetic on plain strings first, then searching, deleting and walking on a
// temporary folder tree, and last the system error texts. The tree holds a folder named like an
// archive and one file without a dot, so that matching by name and telling files from folders are
// tested apart. Results are compared as full paths, in order where the search promises sorting and
// as a set where it does not.
W Wide(const std::string& s)
{
    return W(s.c_str());
}

TEST(Path, CombineAndTakeApart)
{
    EXPECT_EQ(Path::Combine(L"/stats", L"a.zip"), L"/stats/a.zip");
    EXPECT_EQ(Path::Combine(L"/stats/", L"a.zip"), L"/stats/a.zip");
    // An absolute second part replaces the first instead of being appended.
    EXPECT_EQ(Path::Combine(L"/stats", L"/abs"), L"/abs");
    EXPECT_EQ(Path::Combine(L"", L"a"), L"a");
    EXPECT_EQ(Path::Combine(L"/stats", L""), L"/stats");
    EXPECT_EQ(Path::Combine(L"/w", L"*.*"), L"/w/*.*");
    // The third argument is an extension: a dot is added only when it is missing, and an empty
    // extension adds none.
    EXPECT_EQ(Path::Combine(L"/stats", L"0f8fad5b", L"zip"), L"/stats/0f8fad5b.zip");
    EXPECT_EQ(Path::Combine(L"/stats", L"n", L".zip"), L"/stats/n.zip");
    EXPECT_EQ(Path::Combine(L"/stats", L"n", L""), L"/stats/n");

    EXPECT_EQ(Path::GetFileName(L"/a/b/report.log"), L"report.log");
    EXPECT_EQ(Path::GetFileName(L"report.log"), L"report.log");
    EXPECT_EQ(Path::GetFileName(L"/a/b/"), L"");
    // Only the last dot of the file name counts; the one in the folder name b.c is ignored.
    EXPECT_EQ(Path::GetExtension(L"/a/b.c/archive.tar.gz"), L"gz");
    EXPECT_EQ(Path::GetExtension(L"/a/b.c/README"), L"");
    // A leading dot marks a hidden file and starts no extension.
    EXPECT_EQ(Path::GetExtension(L"/home/.profile"), L"");
    EXPECT_EQ(Path::GetExtension(L"x.ZIP"), L"ZIP");
}

// The function changes its argument and also returns the result, so both are checked. One
// separator goes per call, "/w//" becoming "/w/", and the root stays whole because without its
// slash it would be no path.
TEST(Path, RemoveBackslashTakesOneTrailingSeparator)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"/w/", L"/w"}, {L"/w//", L"/w/"}, {L"/w", L"/w"}, {L"/", L"/"}, {L"", L""},
    };
    for (const auto& [in, out] : cases) {
        W p(in);
        EXPECT_EQ(Path::RemoveBackslash(p), out) << in;
        EXPECT_EQ(p, out) << in;
    }
}

TEST(Path, WildcardsMatchWholeNames)
{
    // The pattern must cover the whole name and letter case counts. As on Windows, "*.*" also
    // matches names without a dot and "report.*" matches "report"; the folder walk below relies on
    // the first of these to see every entry.
    const std::tuple<const wchar_t*, const wchar_t*, bool> cases[] = {
        {L"a.zip", L"*.zip", true}, {L"a.zip.txt", L"*.zip", false}, {L"A.ZIP", L"*.zip", false},
        {L"README", L"*.*", true},  {L"a.b.c", L"*.*", true},        {L"abc", L"a?c", true},
        {L"ac", L"a?c", false},     {L"report", L"report.*", true},  {L"reports", L"report.*", false},
        {L"aXbXc", L"a*b*c", true}, {L"ab", L"a*b*c", false},        {L"", L"*", true},
    };
    for (const auto& [name, pattern, matches] : cases)
        EXPECT_EQ(Path::MatchesPattern(name, pattern), matches) << name << " ~ " << pattern;
}

// Each test gets a new fixture object and so its own tree, which lets one test delete files
// without touching the others.
class FolderTree : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir.File("sub/deeper"));
        // The file b.zip is written before a.zip, so creation order alone would not give the
        // sorted lists expected below.
        for (const char* f : {"b.zip", "a.zip", "notes.txt", "noext", "sub/c.zip", "sub/deeper/d.zip"})
            NyxTest::WriteFileBytes(dir.File(f), "x");
        // A folder whose name matches "*.zip" shows whether a search tells folders from files.
        std::filesystem::create_directories(dir.File("folder.zip"));
    }
    W Root() const { return Wide(dir.Path()); }
    W At(const std::string& name) const { return Wide(dir.File(name)); }
    NyxTest::TempDir dir;
};

TEST_F(FolderTree, FindListsMatchingFilesOfOneFolder)
{
    EXPECT_EQ(File::Find(Root(), L"*.zip", false, false), (std::vector<W>{At("a.zip"), At("b.zip")}));
    // The last argument lets matching folders into the result; the one before it makes the search
    // go down into subfolders.
    EXPECT_EQ(File::Find(Root(), L"*.zip", false, true),
              (std::vector<W>{At("a.zip"), At("b.zip"), At("folder.zip")}));
    // The folders sub and deeper do not match the pattern themselves, yet they are searched: the
    // pattern picks results, not the way down.
    EXPECT_EQ(File::Find(Root(), L"*.zip", true, false),
              (std::vector<W>{At("a.zip"), At("b.zip"), At("sub/c.zip"), At("sub/deeper/d.zip")}));
    EXPECT_TRUE(File::Find(Root(), L"*.none", false, false).empty());
    EXPECT_TRUE(File::Find(At("missing"), L"*", false, false).empty());
}

TEST_F(FolderTree, DeleteAndLastWriteTime)
{
    // Five seconds of slack on both sides absorb coarse file times and slow runs.
    NyxUtils::Time before = NyxUtils::Time::Now() - NyxUtils::TimeDelta::FromSeconds(5);
    NyxUtils::Time written = File::GetLastWriteTime(At("a.zip"));
    EXPECT_GT(written, before);
    EXPECT_LT(written, NyxUtils::Time::Now() + NyxUtils::TimeDelta::FromSeconds(5));

    EXPECT_TRUE(File::Delete(At("a.zip")));
    EXPECT_FALSE(File::Exists(At("a.zip")));
    // A missing file is reported as the zero time, not as an error.
    EXPECT_TRUE(File::GetLastWriteTime(At("a.zip")).IsZero());
    EXPECT_FALSE(File::Delete(At("a.zip")));
    EXPECT_FALSE(File::Delete(At("sub"))) << "folders are not files";
    EXPECT_TRUE(File::Exists(At("sub")));
}

TEST_F(FolderTree, FileFindWalksTheTreeWithoutDotEntries)
{
    // The folder walk of an upload: every folder's "*.*", folders queued, files collected.
    std::vector<W> work{Root()}, files;
    while (!work.empty()) {
        W pattern = Path::Combine(work.front(), L"*.*");
        // The pattern is built before the entry is removed, because front() refers to the element
        // being erased.
        work.erase(work.begin());
        NyxUtils::FileFind find(1);
        // An empty folder such as folder.zip has nothing to find and is skipped.
        if (!find.FindFile(pattern, 0))
            continue;
        bool more;
        do {
            // The result tells whether another entry follows, while the current one is valid
            // either way. The loop therefore handles the entry first and tests afterwards; testing
            // first would lose the last one.
            more = find.FindNextFileW();
            // The asserts end the test at once: a dot entry is a folder and would be queued again
            // and again without end.
            ASSERT_NE(find.GetFileName(), L".");
            ASSERT_NE(find.GetFileName(), L"..");
            (find.IsDirectory() ? work : files).push_back(find.GetFilePath());
        } while (more);
    }
    std::set<W> found(files.begin(), files.end());
    EXPECT_EQ(found, (std::set<W>{At("a.zip"), At("b.zip"), At("noext"), At("notes.txt"), At("sub/c.zip"),
                                  At("sub/deeper/d.zip")}));
}

TEST_F(FolderTree, FileFindInTheMfcManner)
{
    NyxUtils::FileFind find(NyxUtils::FileFindSorted);
    ASSERT_TRUE(find.FindFile(Path::Combine(Root(), L"*.zip")));
    EXPECT_TRUE(find.FindNextFile());
    EXPECT_EQ(find.GetFilePath(), At("a.zip"));
    EXPECT_EQ(find.GetLength(), 1u);
    EXPECT_TRUE(find.FindNextFile());
    EXPECT_EQ(find.GetFileName(), L"b.zip");
    // False comes together with the last entry, whose data can still be read, and again on any
    // further call.
    EXPECT_FALSE(find.FindNextFile()) << "the last entry";
    EXPECT_EQ(find.GetFileName(), L"folder.zip");
    EXPECT_TRUE(find.IsDirectory());
    EXPECT_FALSE(find.FindNextFile());

    NyxUtils::FileFind none(1);
    EXPECT_FALSE(none.FindFile(Path::Combine(Root(), L"*.none")));
    EXPECT_FALSE(none.FindFile(Path::Combine(At("missing"), L"*.*")));
    // After a failed search, stepping on and asking for a path are still allowed and give false
    // and an empty text.
    EXPECT_FALSE(none.FindNextFile());
    EXPECT_EQ(none.GetFilePath(), L"");
}

TEST(ErrorMessage, TextsFromTheModuleTables)
{
    W text = SystemIO::Error::GetMessageW(12029, L"WININET.DLL", 0x0400);
    EXPECT_FALSE(text.IsEmpty());
    // System messages usually end in a line break, which must have been cut off.
    EXPECT_NE(text[text.GetLength() - 1], L'\n');
    EXPECT_FALSE(SystemIO::Error::GetMessageW(2, nullptr, 0).IsEmpty()) << "system table";
    EXPECT_TRUE(SystemIO::Error::GetMessageW(0x7FFF0000, L"WININET.DLL", 0).IsEmpty());
    // A module that cannot be found gives an empty text and no fallback to the system table.
    EXPECT_TRUE(SystemIO::Error::GetMessageW(12029, L"NOSUCH.DLL", 0).IsEmpty());
}

} // namespace
