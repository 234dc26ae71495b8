// Lookup in the generated case tables (CaseTables.cpp). Most text is ASCII: the first 128 code
// points of each table are looked up once and kept.
#include "CaseTables.h"

#include <algorithm>

namespace NyxPlatform::CaseTables {

namespace {

constexpr char32_t kAsciiEnd = 128;

char32_t Search(const CaseTable& table, char32_t c)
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

struct AsciiMap {
    explicit AsciiMap(const CaseTable& table)
    {
        for (char32_t c = 0; c < kAsciiEnd; ++c)
            to[c] = Search(table, c);
    }
    char32_t to[kAsciiEnd];
};

// The kept ASCII part of one of the three tables; null for any other table.
const AsciiMap* AsciiOf(const CaseTable& table)
{
    static const AsciiMap fold(Fold), lower(Lower), upper(Upper);
    if (&table == &Fold)
        return &fold;
    if (&table == &Lower)
        return &lower;
    return &table == &Upper ? &upper : nullptr;
}

} // namespace

char32_t Map(const CaseTable& table, char32_t c)
{
    const AsciiMap* ascii = c < kAsciiEnd ? AsciiOf(table) : nullptr;
    return ascii ? ascii->to[c] : Search(table, c);
}

} // namespace NyxPlatform::CaseTables
