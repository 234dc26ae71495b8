// Listing lines the fuzz targets found: the folder itself and its parent never become entries,
// whatever type a server gives them.
#include <gtest/gtest.h>

#include <wininet/ftp/Listing.h>

namespace {

TEST(FtpListingRegression, DotEntriesAreSkippedWhateverTheirType)
{
    for (const char* line : {"type=dir;modify=20231231235959; ..", "type=dir; .", "type=file;size=1; ..",
                             "size=3; .", "modify=2023 .."})
        EXPECT_FALSE(WinPort::Ftp::ParseFactLine(line).has_value()) << line;
    EXPECT_EQ(WinPort::Ftp::ParseFactLine("type=dir; ...")->name, "...");
}

} // namespace
