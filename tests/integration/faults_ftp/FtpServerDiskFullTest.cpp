// Real servers whose disk fills up during an upload: the bytes all left the client, the server
// could not keep them and says so after the data. The upload fails, and the session serves on. The
// small disk is a tmpfs mounted under the server's home (root only).
#include "../../unit/nu/NotificationWindow.h"
#include "FtpServers.h"
#include "FtpSession.h"
#include "FtpTransferWorker.h"

#include <gtest/gtest.h>

#include "TestServer.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

using NyxTest::NotificationWindow;

namespace {

std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

class FtpServerDiskFull : public testing::TestWithParam<const char*> {};

TEST_P(FtpServerDiskFull, UploadFailsAndTheSessionServesOn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    auto server =
        std::string(GetParam()) == "vsftpd" ? NyxTest::FtpServer::Vsftpd() : NyxTest::FtpServer::Pyftpdlib();
    struct Mount {
        std::string path;
        bool mounted = false;
        ~Mount()
        {
            if (mounted) {
                EXPECT_EQ(umount2(path.c_str(), MNT_DETACH), 0) << std::strerror(errno);
            }
        }
    } full{server->Local("full")};
    std::filesystem::create_directories(full.path);
    if (mount("tmpfs", full.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0777") != 0)
        GTEST_SKIP() << "tmpfs could not be mounted: " << std::strerror(errno);
    full.mounted = true;

    NyxTest::TempDir local;
    NotificationWindow window;
    CNUFtpSession* session =
        FTP_BeginSession(nullptr, nullptr, nullptr, L"127.0.0.1", static_cast<unsigned>(server->Port()),
                         Wide(server->User()).c_str(), Wide(server->Password()).c_str());
    // A little more than the file system holds, and far less than the sockets buffer: every write
    // succeeds before the server has failed.
    const std::string bytes = NyxTest::RandomBytes(70 << 10);
    NyxTest::WriteFileBytes(local.File("big.bin"), bytes);
    NyxTest::WriteFileBytes(local.File("small.txt"), "small");
    EXPECT_EQ(NyxWeb::Ftp::StartTransfer(session, Wide(server->Remote("full/big.bin")).c_str(),
                                         Wide(local.File("big.bin")).c_str(), true, true),
              0);
    EXPECT_LT(std::filesystem::file_size(full.path + "/big.bin"), bytes.size());
    EXPECT_EQ(NyxWeb::Ftp::StartTransfer(session, Wide(server->Remote("small.txt")).c_str(),
                                         Wide(local.File("small.txt")).c_str(), true, true),
              200);
    EXPECT_EQ(NyxTest::ReadFileBytes(server->Local("small.txt")), "small");
    FTP_EndSession(session);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpServerDiskFull, testing::Values("pyftpdlib", "vsftpd"));

} // namespace
