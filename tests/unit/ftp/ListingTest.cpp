// Listings from real server styles become names, kinds and sizes; noise lines give nothing.
#include "wininet/ftp/Listing.h"

#include <gtest/gtest.h>

using namespace WinPort::Ftp;

namespace {

// When parsed is false the later fields are not compared, because ExpectLine returns before
// reaching them.
struct LineCase {
    const char* line;
    bool parsed;
    const char* name;
    bool isDirectory;
    uint64_t size;
};

// Takes the parser as a function pointer so that both listing formats share the same checks. A
// failed ASSERT leaves only this function, so the caller's loop goes on to its remaining cases.
void ExpectLine(std::optional<Entry> (*parse)(std::string_view), const LineCase& c)
{
    SCOPED_TRACE(c.line);
    auto entry = parse(c.line);
    ASSERT_EQ(entry.has_value(), c.parsed);
    // The assertion above has passed, so an absent entry here is the expected result.
    if (!entry)
        return;
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->isDirectory, c.isDirectory);
    EXPECT_EQ(entry->size, c.size);
}

TEST(Listing, ListLines)
{
    // Covers Unix and DOS styles. Spaces inside a name are kept, a link's target is cut off, and
    // the "." and ".." entries give nothing.
    const LineCase cases[] = {
        {"-rw-r--r--    1 1000     1000      1048576 Dec 22 15:00 big.bin", true, "big.bin", false, 1048576},
        {"-rw-r--r--   1 user     group          12 Jan 01  2020 name with  spaces.txt", true,
         "name with  spaces.txt", false, 12},
        {"drwxr-xr-x   2 user     group        4096 Mar 03 09:15 site", true, "site", true, 4096},
        {"lrwxrwxrwx   1 user     group           7 Mar 03 09:15 link -> target", true, "link", false, 7},
        // No group column.
        {"-rw-r--r--   1 owner        99 Feb 29  2024 leap.txt", true, "leap.txt", false, 99},
        {"01-15-20  03:04PM       <DIR>          folder", true, "folder", true, 0},
        {"01-15-2020  11:59AM             1234 report 2020.doc", true, "report 2020.doc", false, 1234},
        {"total 12", false, "", false, 0},
        {"drwxr-xr-x   2 user     group        4096 Mar 03 09:15 .", false, "", false, 0},
        {"drwxr-xr-x   2 user     group        4096 Mar 03 09:15 ..", false, "", false, 0},
        {"-rw-r--r-- garbage", false, "", false, 0},
        {"", false, "", false, 0},
    };
    for (const LineCase& c : cases)
        ExpectLine(&ParseListLine, c);
}

TEST(Listing, FactLines)
{
    // Fact names and values match in either case, and the name starts after the space that follows
    // the facts, so it may contain spaces itself. An entry without a type counts as a file; the
    // listed directory itself, its parent and a line without a name are dropped.
    const LineCase cases[] = {
        {"type=file;size=4069;modify=20240102030405; a.htm", true, "a.htm", false, 4069},
        {"Type=DIR;Modify=20240102030405.123; img", true, "img", true, 0},
        {" type=file;size=7; /home/u/with space", true, "/home/u/with space", false, 7},
        {"size=3; untyped", true, "untyped", false, 3},
        {"type=cdir; .", false, "", false, 0},
        {"type=pdir; ..", false, "", false, 0},
        {"type=file;size=1;", false, "", false, 0},
    };
    for (const LineCase& c : cases)
        ExpectLine(&ParseFactLine, c);
}

TEST(Listing, TimesAreUtcSeconds)
{
    // Midnight of 2 January 2024 is 1704153600; 03:04:05 adds 11045 seconds, giving 1704164645.
    EXPECT_EQ(ParseFactLine("modify=20240102030405; f")->modified, 1704164645);
    // Month 13 costs the entry only its time: the entry itself must still exist, since it is
    // dereferenced here.
    EXPECT_FALSE(ParseFactLine("modify=20241302030405; f")->modified.has_value());
    EXPECT_EQ(ParseListLine("-rw-r--r-- 1 u g 1 Jan 02  2024 f")->modified, 1704153600);
    EXPECT_EQ(ParseListLine("01-02-24  03:04PM  1 f")->modified, 1704207840); // 15:04 UTC
    // 12:30AM is half an hour after midnight, so it adds 1800 seconds and not twelve hours more.
    EXPECT_EQ(ParseListLine("01-02-24  12:30AM  1 f")->modified, 1704155400); // 00:30 UTC
}

TEST(Listing, BodyWithMixedLineEnds)
{
    // Both CRLF and a bare LF end a line, and the "total" line adds no entry, so three lines yield
    // two.
    auto entries = ParseListing("total 2\r\n-rw-r--r-- 1 u g 5 Jan 02  2024 a\n"
                                "drwxr-xr-x 2 u g 0 Jan 02  2024 b\r\n",
                                &ParseListLine);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_TRUE(entries[1].isDirectory);
}

TEST(Listing, Wildcards)
{
    // The pattern must cover the whole name, so "*.htm" rejects "a.html". For "abcbc" against
    // "a*bc" the star has to take in the first "bc", which a matcher that settles for the earliest
    // fit would miss.
    struct {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {{"a.htm", "*.htm", true},
                 {"a.html", "*.htm", false},
                 {"a.htm", "?.htm", true},
                 {"ab.htm", "?.htm", false},
                 {"abc", "a*c", true},
                 {"abcbc", "a*bc", true},
                 {"", "*", true},
                 {"x", "", false},
                 {"report.txt", "r*t*.t?t", true}};
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

} // namespace
