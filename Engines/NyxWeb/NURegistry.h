#pragma once
// The process-wide set of live NU download records. WinINet status callbacks carry a record's address
// as their context; the callback acts on a context only while it names a registered record, so that
// notifications arriving for a record being torn down do nothing.
#include <cstddef>

class CNUGet;

namespace NyxWeb::NU {

void RegisterRecord(const CNUGet* record);
void UnregisterRecord(const CNUGet* record);
bool IsRegisteredRecord(const void* context);
std::size_t RegisteredRecordCountForTests();

} // namespace NyxWeb::NU
