/*
 * Serves reads from a piece of the file held in memory and refills it only once used up, so many
 * small reads cost few file reads.
 */
#include "FileReadAhead.h"

#include <algorithm>
#include <cstring>

namespace NyxWeb {

UINT FileReadAhead::Read(void* out, UINT count)
{
    auto* target = static_cast<BYTE*>(out);
    UINT given = 0;
    while (given < count) {
        if (start == end) {
            if (!piece)
                piece = std::make_unique_for_overwrite<BYTE[]>(kPieceSize);
            start = 0;
            end = file.Read(piece.get(), static_cast<UINT>(kPieceSize));
            // End of data: the caller gets a short count, possibly 0.
            if (end == 0)
                break;
        }
        const size_t n = std::min<size_t>(count - given, end - start);
        std::memcpy(target + given, piece.get() + start, n);
        start += n;
        given += static_cast<UINT>(n);
    }
    return given;
}

} // namespace NyxWeb
