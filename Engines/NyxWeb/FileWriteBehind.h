#pragma once
// Writes to a local file gathered into pieces of 256 KiB, so that a transfer reading the network in
// small pieces still writes the disk in large ones. The bytes reach the file in the order given;
// Flush writes what is kept and must run before the file is flushed or closed on every way out that
// keeps the file. Like CFile::Write, Write and Flush throw CFileException when the file refuses;
// the bytes kept then are dropped.
#include <afx.h>

#include <cstddef>
#include <memory>

namespace NyxWeb {

class FileWriteBehind {
  public:
    static constexpr size_t kPieceSize = 256 * 1024;

    explicit FileWriteBehind(CFile& file) : file(file) {}
    FileWriteBehind(const FileWriteBehind&) = delete;
    FileWriteBehind& operator=(const FileWriteBehind&) = delete;

    void Write(const void* data, size_t size);
    void Flush();

  private:
    CFile& file;
    std::unique_ptr<BYTE[]> piece; // made on the first write
    size_t kept = 0;
};

} // namespace NyxWeb
