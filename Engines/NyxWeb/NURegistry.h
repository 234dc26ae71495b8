#pragma once
// The process-wide set of live NU download records, which the NU status callback consults.
#include <cstddef>

class CNUGet;

namespace NyxWeb::NU {

void RegisterRecord(const CNUGet* record);
void UnregisterRecord(const CNUGet* record);
bool IsRegisteredRecord(const void* context);
// The registered record of the given size that holds the address, with a reference taken for the
// caller (AddRecordReference) while the registry still knew it; null when none does.
CNUGet* FindRecordHolding(const void* address, std::size_t recordSize);
std::size_t RegisteredRecordCountForTests();

} // namespace NyxWeb::NU
