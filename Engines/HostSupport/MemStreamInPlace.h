#pragma once
// Reading one of the host's memory streams in place, for the code of this library that copies a
// stream's bytes into memory of its own.
#include <objidl.h>

#include <cstdint>
#include <vector>

namespace NyxUtils {

// When `stream` is one of the host's memory streams: appends its bytes from its position to its end
// to `target` in one copy (no read into zeroed room first), moves its position to its end, and
// returns true. Any other stream is left as it was: false.
bool AppendMemStreamInPlace(IStream* stream, std::vector<uint8_t>& target);

} // namespace NyxUtils
