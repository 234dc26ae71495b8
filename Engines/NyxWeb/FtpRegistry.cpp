// One map and one mutex for the whole process: sessions make and release records on the host's
// thread while workers' status callbacks look them up. No other lock is taken while it is held.
// Never destroyed: a worker whose session has ended releases its record on its own, and may do so
// while a host that has already returned from main runs the static destructors.
#include "FtpRegistry.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace NyxWeb::Ftp {

namespace {

struct Registry {
    std::mutex mutex;
    // Keyed by the record's address as an unsigned number; the value is always 1.
    std::map<uintptr_t, int> records;
};

Registry& TheRegistry()
{
    static auto* registry = new Registry;
    return *registry;
}

uintptr_t KeyOf(const void* record)
{
    return reinterpret_cast<uintptr_t>(record);
}

} // namespace

void RegisterRecord(const CNUFtpTransfer* record)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.records[KeyOf(record)] = 1;
}

void UnregisterRecord(const CNUFtpTransfer* record)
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

} // namespace NyxWeb::Ftp
