// MFC's Internet classes as the library's size query uses them: a session, a connection from it,
// a search of one file, and CInternetException when the login fails.
#include "FtpServers.h"

#include <afxinet.h>

#include <gtest/gtest.h>

using NyxTest::FtpServer;

namespace {

class MfcFtp : public testing::Test {
  protected:
    void SetUp() override
    {
        server = FtpServer::Pyftpdlib();
        NyxTest::WriteFileBytes(server->Local("a.htm"), std::string(12345, 'a'));
        NyxTest::WriteFileBytes(server->Local("b.htm"), "b");
        NyxTest::WriteFileBytes(server->Local("c.htm"), "cc");
    }
    CFtpConnection* Connect(CInternetSession& session, const wchar_t* password = L"s3cr3t-pw")
    {
        return session.GetFtpConnection(L"127.0.0.1", L"nyx", password,
                                        static_cast<INTERNET_PORT>(server->Port()));
    }
    std::unique_ptr<FtpServer> server;
};

TEST_F(MfcFtp, SizeOfOneFile)
{
    CInternetSession session;
    std::unique_ptr<CFtpConnection> connection(Connect(session));
    CFtpFileFind find(connection.get());
    ASSERT_TRUE(find.FindFile(L"/a.htm", INTERNET_FLAG_RAW_DATA));
    // One entry: it becomes current, and nothing follows it.
    EXPECT_FALSE(find.FindNextFile());
    EXPECT_EQ(find.GetLength(), 12345u);
    EXPECT_EQ(find.GetFileName(), L"a.htm");
    EXPECT_FALSE(find.IsDirectory());
    EXPECT_FALSE(find.FindNextFile());

    EXPECT_FALSE(find.FindFile(L"/missing.htm", INTERNET_FLAG_RAW_DATA));
#ifndef _WIN32
    // The documented error of FtpFindFirstFileW when nothing matches; Wine's leaves the last error 0.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
#endif
    EXPECT_EQ(find.GetLength(), 0u);
}

TEST_F(MfcFtp, EveryEntryBecomesCurrentInTurn)
{
    CInternetSession session;
    std::unique_ptr<CFtpConnection> connection(Connect(session));
    CFtpFileFind find(connection.get());
    ASSERT_TRUE(find.FindFile(L"*.htm"));
    std::map<std::wstring, ULONGLONG> seen;
    BOOL more = TRUE;
    while (more) {
        more = find.FindNextFile();
        seen[find.GetFileName()] = find.GetLength();
    }
    EXPECT_EQ(seen, (std::map<std::wstring, ULONGLONG>{{L"a.htm", 12345}, {L"b.htm", 1}, {L"c.htm", 2}}));
    // The search handle is the connection's one search; a new FindFile starts afresh.
    ASSERT_TRUE(find.FindFile(L"b.htm"));
    find.FindNextFile();
    EXPECT_EQ(find.GetLength(), 1u);
}

TEST_F(MfcFtp, FailedLoginThrowsAsMfcDoes)
{
    CInternetSession session(nullptr, 7);
    DWORD error = 0;
    DWORD_PTR context = 0;
    wchar_t text[256] = {};
    TRY
    {
        std::unique_ptr<CFtpConnection> never(Connect(session, L"wrong"));
        ADD_FAILURE() << "no exception";
    }
    CATCH(CInternetException, e)
    {
        error = e->m_dwError;
        context = e->m_dwContext;
        e->GetErrorMessage(text, 256);
    }
    END_CATCH
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_LOGIN_FAILURE));
    EXPECT_EQ(context, 7u);
#ifndef _WIN32
    // (Wine's WININET.DLL has no message text for the login failure.)
    EXPECT_NE(std::wstring(text), L"");
#endif

    // Closing the session first leaves the connection object safe to delete afterwards.
    std::unique_ptr<CFtpConnection> connection(Connect(session));
    session.Close();
    CFtpFileFind find(connection.get());
    EXPECT_FALSE(find.FindFile(L"a.htm"));
}

} // namespace
