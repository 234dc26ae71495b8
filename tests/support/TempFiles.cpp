// The test support's files, the same on both builds: paths are UTF-8, which std::filesystem takes
// as they are on Linux and as wide text on Windows (whose narrow file functions would read them in
// the ANSI code page).
#include "TestServer.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace NyxTest {

namespace {

std::filesystem::path NativePath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

TempDir::TempDir()
{
    std::random_device rd;
    std::ostringstream name;
    name << NYX_BINARY_DIR << "/tmp/t" << std::hex << rd() << rd() << rd();
    path = name.str();
    std::filesystem::create_directories(NativePath(path));
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(NativePath(path), ec);
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(NativePath(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestDataDir()
{
    std::error_code ec;
    return std::filesystem::is_directory(NYX_TESTDATA_DIR, ec) ? std::string(NYX_TESTDATA_DIR)
                                                               : std::string();
}

} // namespace NyxTest
