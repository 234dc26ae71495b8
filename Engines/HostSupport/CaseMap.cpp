// Lookup in the generated case tables (CaseTables.cpp).
#include "CaseTables.h"

#include <algorithm>

namespace NyxPlatform::CaseTables {

char32_t Map(const CaseTable& table, char32_t c)
{
    const CaseRun* end = table.runs + table.size;
    const CaseRun* after = std::upper_bound(
        table.runs, end, c, [](char32_t value, const CaseRun& run) { return value < run.first; });
    if (after == table.runs)
        return c;
    const CaseRun& run = after[-1];
    const char32_t offset = c - run.first;
    if (offset % run.stride != 0 || offset / run.stride >= run.count)
        return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) + run.delta);
}

} // namespace NyxPlatform::CaseTables
