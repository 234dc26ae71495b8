/*
 * Small writes are copied into one buffer, which goes to the file when the next write would
 * overflow it or Flush is called.
 */
#include "FileWriteBehind.h"

#include <cstring>

namespace NyxWeb {

void FileWriteBehind::Write(const void* data, size_t size)
{
    if (kept + size > kPieceSize)
        Flush();
    // Nothing is kept by now, so writing directly preserves the order.
    if (size >= kPieceSize) {
        file.Write(data, static_cast<UINT>(size));
        return;
    }
    if (!piece)
        piece = std::make_unique_for_overwrite<BYTE[]>(kPieceSize);
    std::memcpy(piece.get() + kept, data, size);
    kept += size;
}

void FileWriteBehind::Flush()
{
    const size_t count = kept;
    kept = 0;
    if (count != 0)
        file.Write(piece.get(), static_cast<UINT>(count));
}

} // namespace NyxWeb
