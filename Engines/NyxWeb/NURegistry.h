#pragma once
// The process-wide set of live NU download records, which the NU status callback consults.
#include <cstddef>

class CNUGet;

namespace NyxWeb::NU {

void RegisterRecord(const CNUGet* record);
void UnregisterRecord(const CNUGet* record);
bool IsRegisteredRecord(const void* context);
std::size_t RegisteredRecordCountForTests();

} // namespace NyxWeb::NU
