// One registry for the whole process: sessions are created and released on the host's thread while
// download workers look records up from their status callbacks.
#include "NURegistry.h"

#include "NURecord.h"
#include "TransferNotifications.h"

#include <cstdint>

namespace NyxWeb::NU {

namespace {

// Record addresses compared as signed 64-bit numbers.
TransferNotifications::RecordRegistry<int64_t>& TheRegistry()
{
    static TransferNotifications::RecordRegistry<int64_t> registry;
    return registry;
}

} // namespace

void RegisterRecord(const CNUGet* record)
{
    TheRegistry().Insert(record);
}

void UnregisterRecord(const CNUGet* record)
{
    TheRegistry().Erase(record);
}

bool IsRegisteredRecord(const void* context)
{
    return TheRegistry().Contains(context);
}

CNUGet* FindRecordHolding(const void* address, std::size_t recordSize)
{
    CNUGet* found = nullptr;
    TheRegistry().WithRecordHolding(address, recordSize, [&found](const void* record) {
        found = static_cast<CNUGet*>(const_cast<void*>(record));
        AddRecordReference(found);
    });
    return found;
}

std::size_t RegisteredRecordCountForTests()
{
    return TheRegistry().Size();
}

} // namespace NyxWeb::NU
