// The FTP status callback acts on registered records only, and reads the resolved address as the
// 8-bit text WinINet gives.
#include "FtpStatusCallback.h"
#include "FtpSession.h"

#include <gtest/gtest.h>

namespace {

void Report(const void* context, DWORD status, const void* info, DWORD length)
{
    NyxWeb::Ftp::StatusCallback(nullptr, reinterpret_cast<DWORD_PTR>(context), status,
                                const_cast<void*>(info), length);
}

TEST(FtpStatusCallback, LogsTextsOfRegisteredRecordsOnly)
{
    NyxStringT<wchar_t> log;
    CNUFtpSession* session = FTP_BeginSession(nullptr, nullptr, nullptr, L"h", 21, L"u", L"p");
    ASSERT_NE(session, nullptr);
    FTP_SetLogString(session, &log);
    const CNUFtpTransfer* record = session->m_pRecord;

    const char address[] = "127.0.0.1";
    Report(record, INTERNET_STATUS_NAME_RESOLVED, address, sizeof address);
    const DWORD bytes = 42;
    Report(record, INTERNET_STATUS_REQUEST_SENT, &bytes, sizeof bytes);
    Report(record, INTERNET_STATUS_HANDLE_CREATED, nullptr, 0); // no text for it
    EXPECT_EQ(std::wstring(log.GetString()),
              L"Host name resolved: 127.0.0.1\r\nRequest sent (42 bytes).\r\n");

    const int length = log.GetLength();
    FTP_EndSession(session);
    // The released record's address, and anything else, are no longer records.
    int other = 0;
    Report(record, INTERNET_STATUS_NAME_RESOLVED, address, sizeof address);
    Report(&other, INTERNET_STATUS_NAME_RESOLVED, address, sizeof address);
    Report(nullptr, INTERNET_STATUS_NAME_RESOLVED, address, sizeof address);
    EXPECT_EQ(log.GetLength(), length);
}

} // namespace
