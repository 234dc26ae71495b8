// MFC exceptions: thrown as pointers, deleted exactly once, texts.
#include <afx.h>

#include <gtest/gtest.h>

namespace {

// Shared by the tests that throw CountedException, so each of them sets it to zero before it
// counts.
int deletions = 0;

class CountedException : public CException {
  public:
    ~CountedException() override { ++deletions; }
};

} // namespace

TEST(AfxException, CatchDeletesOnceWhetherOrNotTheBlockCallsDelete)
{
    // Both ways of ending the block must give one deletion: e->Delete() called inside it, or
    // nothing called and the macros cleaning up.
    for (bool blockDeletes : {false, true}) {
        deletions = 0;
        bool caught = false;
        TRY
        {
            THROW(new CountedException);
        }
        CATCH(CountedException, e)
        {
            caught = true;
            if (blockDeletes)
                e->Delete();
            EXPECT_EQ(deletions, 0); // still usable until the block ends
        }
        END_CATCH
        EXPECT_TRUE(caught);
        // The count is read only after END_CATCH, because inside the block it must still be 0 even
        // when Delete has been called.
        EXPECT_EQ(deletions, 1) << blockDeletes;
    }
}

TEST(AfxException, AndCatchSelectsByTypeAndThrowLastPassesItOn)
{
    deletions = 0;
    int inner = 0;
    int outer = 0;
    // The inner TRY has two typed handlers and the outer one catches everything. The thrown type
    // is not a CFileException, so the first handler is passed over and inner becomes 2, not 1.
    TRY{TRY{THROW(new CountedException);
}
CATCH(CFileException, e)
{
    (void)e;
    inner = 1;
}
AND_CATCH(CountedException, e)
{
    (void)e;
    inner = 2;
    // Rethrows the exception being handled, so the inner block's cleanup must leave the object
    // alive for the outer handler.
    THROW_LAST();
}
END_CATCH
}
CATCH_ALL(e)
{
    // Three outcomes stay distinct: 0 if the outer handler never ran, 1 for the original type, -1
    // for some other exception.
    outer = dynamic_cast<CountedException*>(e) ? 1 : -1;
    EXPECT_EQ(deletions, 0); // the rethrow did not delete it
}
END_CATCH_ALL
EXPECT_EQ(inner, 2);
EXPECT_EQ(outer, 1);
EXPECT_EQ(deletions, 1);
}

TEST(AfxException, PlainCatchReleasesWithDeleteAndStackObjectsStay)
{
    deletions = 0;
    try {
        throw new CountedException;
    } catch (CException* e) {
        // A plain catch has no macro cleanup behind it, so without this call the object would
        // leak.
        e->Delete();
    }
    EXPECT_EQ(deletions, 1);
    {
        CountedException onStack;
        // With the flag off, Delete leaves the object alone. Otherwise it would apply delete to a
        // stack address.
        onStack.m_bAutoDelete = FALSE;
        onStack.Delete();
        EXPECT_EQ(deletions, 1);
    }
    EXPECT_EQ(deletions, 2); // by its own scope
}

TEST(AfxException, ErrorMessagesNameTheFileAndFitTheBuffer)
{
    wchar_t text[128];
    // Starts nonzero so that the later check for 0 proves the call wrote it.
    UINT help = 99;
    CFileException missing(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, L"C:\\data\\a.dat");
    ASSERT_TRUE(missing.GetErrorMessage(text, 128, &help));
    EXPECT_STREQ(text, L"C:\\data\\a.dat was not found.");
    EXPECT_EQ(help, 0u);
    CFileException unnamed(CFileException::accessDenied);
    unnamed.GetErrorMessage(text, 128);
    EXPECT_STREQ(text, L"Access to an unnamed file was denied.");
    // Five characters hold four of text and the terminator, so the message is cut to C:\d and
    // still counts as success.
    ASSERT_TRUE(missing.GetErrorMessage(text, 5));
    EXPECT_STREQ(text, L"C:\\d");
    EXPECT_FALSE(missing.GetErrorMessage(text, 0));

    CException plain;
    // Puts old text in the buffer, so the empty result shows that a failing call clears it.
    text[0] = L'x';
    EXPECT_FALSE(plain.GetErrorMessage(text, 128));
    EXPECT_STREQ(text, L"");
}

TEST(AfxException, OsErrorsMapToCauses)
{
    struct Case {
        LONG error;
        int cause;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
        {ERROR_PATH_NOT_FOUND, CFileException::badPath},
        {ERROR_ACCESS_DENIED, CFileException::accessDenied},
        {ERROR_ALREADY_EXISTS, CFileException::accessDenied},
        {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
        {ERROR_DISK_FULL, CFileException::diskFull},
        {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
        {ERROR_INVALID_HANDLE, CFileException::invalidFile},
        {ERROR_HANDLE_EOF, CFileException::endOfFile},
        {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
        {ERROR_NOT_SUPPORTED, CFileException::genericException},
    };
    // The mapping is many to one: access denied and already exists both give accessDenied. The
    // last row expects the generic cause.
    for (const auto& c : cases)
        EXPECT_EQ(CFileException::OsErrorToException(c.error), c.cause) << c.error;
}
