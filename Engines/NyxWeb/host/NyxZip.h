#pragma once
// ZipFile: writes a zip archive onto a stream.
//
// Choices made here:
// - compression 0 stores an entry; 1 to 9 deflate it at that level (3: fast, still well packed).
//   Other values are refused.
// - Entries are streamed: each local header is followed by the data and a data descriptor, so the
//   target stream never has to seek. Offsets count from the stream's position at Create.
// - Zip64 records are written for an entry whose size may pass 4 GiB, for offsets past 4 GiB, and
//   for more than 65535 entries.
// - Names are UTF-8 (flagged as such when not ASCII), with '\\' written as '/'. Empty names,
//   absolute names and names with a ".." component are refused.
// - After a failed write the archive is broken: every later call returns false.
#include "NyxStream.h"

#include <memory>

namespace Zip {
class Writer;
}

class ZipFile {
  public:
    ZipFile();
    // Completes the archive if Close was not called.
    ~ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    // Starts an archive on an open, writable stream; false when one is already open.
    bool Create(NyxUtils::Stream stream);
    // Adds the file's bytes under the name, with its modification time; false when the file cannot be
    // read or the name is refused.
    bool AddFile(const NyxStringT<wchar_t>& nameInArchive, const NyxStringT<wchar_t>& sourcePath,
                 int compression);
    // Writes the central directory and lets go of the stream.
    bool Close();

  private:
    std::unique_ptr<Zip::Writer> writer;
};
