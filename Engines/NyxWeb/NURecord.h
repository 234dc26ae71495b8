#pragma once
// Making, holding and releasing CNUGet records. A record starts with one reference (its session's);
// each running download worker holds another. Whichever release brings the count to 0 tears the
// record down, outside the record's lock.
class CNUBaseInterface;
class CNUCancelFlag;
class CNUGet;
class CNUSession;

namespace NyxWeb::NU {

// Every record has one read buffer of this many bytes; each read asks for one byte less.
inline constexpr unsigned int ReadBufferSize = 4070;

struct RecordOrigin {
    CNUBaseInterface* userInterface;
    bool ownsInterface;
    bool interfaceDriven;
    CNUSession* owner;
};

// A new registered record with the reference count 1.
CNUGet* CreateRecord(const RecordOrigin& origin);
void AddRecordReference(CNUGet* record);
void ReleaseRecord(CNUGet* record);
// Closes the request handle of the record whose cancel flag this is, if it is a live record.
void CloseRequestOf(const CNUCancelFlag* flag);
// Frees the record's host-name, user-name, password and path buffers and zeroes its URL parts.
void FreeURLParts(CNUGet& record);

} // namespace NyxWeb::NU
