#pragma once
// The process-wide set of live FTP transfer records. The FTP status callback gets a record's address
// as its context and acts on it only while it names a registered record.
#include <cstddef>

class CNUFtpTransfer;

namespace NyxWeb::Ftp {

void RegisterRecord(const CNUFtpTransfer* record);
void UnregisterRecord(const CNUFtpTransfer* record);
bool IsRegisteredRecord(const void* context);
std::size_t RegisteredRecordCountForTests();

} // namespace NyxWeb::Ftp
