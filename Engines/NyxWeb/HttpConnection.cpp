#include "HttpConnection.h"

namespace NyxWeb::Http {

// Out of line so that the vtable and type information live in the library only.
Connection::~Connection() = default;

} // namespace NyxWeb::Http
