#pragma once
// Unicode's simple case mappings (one code point to one), fixed at build time so that case
// folding is the same in every process whatever its locale, on every build.
#include <cstddef>
#include <cstdint>

namespace NyxPlatform::CaseTables {

// Code points first, first + stride, ... (count of them) map to themselves plus delta.
struct CaseRun {
    char32_t first;
    uint16_t count;
    uint8_t stride;
    int32_t delta;
};

struct CaseTable {
    const CaseRun* runs; // by first, ascending, not overlapping
    size_t size;
};

extern const CaseTable Fold;  // simple case folding (CaseFolding.txt, statuses C and S)
extern const CaseTable Lower; // simple lower-case mapping
extern const CaseTable Upper; // simple upper-case mapping

// The code point's mapping in the table, or the code point itself.
char32_t Map(const CaseTable& table, char32_t c);

} // namespace NyxPlatform::CaseTables
