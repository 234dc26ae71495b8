// One map and one mutex for the whole process: sessions are created and released on the host's thread
// while download workers look records up from their status callbacks. No other lock is taken while
// the mutex is held.
#include "NURegistry.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace NyxWeb::NU {

namespace {

struct Registry {
    std::mutex mutex;
    // Keyed by the record's address as a signed 64-bit number; the value is always 1.
    std::map<int64_t, int> records;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

int64_t KeyOf(const void* record)
{
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(record));
}

} // namespace

void RegisterRecord(const CNUGet* record)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.records[KeyOf(record)] = 1;
}

void UnregisterRecord(const CNUGet* record)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.records.erase(KeyOf(record));
}

bool IsRegisteredRecord(const void* context)
{
    if (context == nullptr)
        return false;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.records.count(KeyOf(context)) != 0;
}

std::size_t RegisteredRecordCountForTests()
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.records.size();
}

} // namespace NyxWeb::NU
