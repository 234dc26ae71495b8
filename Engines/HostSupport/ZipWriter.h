#pragma once
// The zip writer behind ZipFile: entries from streams, written one after the other onto a target
// stream that never has to seek.
#include "NyxStream.h"
#include "ZipRecords.h"

#include <vector>

namespace Zip {

class Writer {
  public:
    // Offsets count from the start of the target, whose position now is where the archive begins.
    explicit Writer(NyxUtils::Stream target);

    // Adds the source's bytes from its position to the end it has now (later growth is not read),
    // with the source's modification time. compression: 0 stores, 1 to 9 deflate at that level.
    // False for a name that is not a safe relative one, or when the entry could not be written.
    bool Add(const NyxStringT<wchar_t>& nameInArchive, const NyxUtils::Stream& source, int compression);
    // Writes the central directory and the end records.
    bool Finish();

  private:
    bool Put(const void* data, size_t size);
    bool Put(const std::string& bytes) { return Put(bytes.data(), bytes.size()); }
    bool CopyData(const NyxUtils::Stream& source, uint64_t size, int level, Entry& entry);
    bool Fail();

    NyxUtils::Stream stream;
    uint64_t position;
    std::vector<Entry> entries;
    // After a failed write the archive cannot be completed: every later call fails.
    bool broken = false;
};

} // namespace Zip
