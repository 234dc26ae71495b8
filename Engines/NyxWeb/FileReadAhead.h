#pragma once
// Reads from a local file in pieces of 256 KiB and hands them out in the small pieces a transfer
// sends, so that the disk is read in large pieces. Read gives what the file gives, in order: fewer
// bytes than asked only at the file's end, 0 there. Like CFile::Read, it throws CFileException when
// the file refuses.
#include <afx.h>

#include <cstddef>
#include <memory>

namespace NyxWeb {

class FileReadAhead {
  public:
    static constexpr size_t kPieceSize = 256 * 1024;

    explicit FileReadAhead(CFile& file) : file(file) {}
    FileReadAhead(const FileReadAhead&) = delete;
    FileReadAhead& operator=(const FileReadAhead&) = delete;

    UINT Read(void* out, UINT count);

  private:
    CFile& file;
    std::unique_ptr<BYTE[]> piece; // made on the first read
    size_t start = 0, end = 0;     // the bytes read ahead and not yet handed out
};

} // namespace NyxWeb
