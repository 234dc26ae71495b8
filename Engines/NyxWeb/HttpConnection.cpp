#include "HttpConnection.h"

namespace NyxWeb::Http {

// Out of line so that the vtable and type information live in the library only.
Connection::~Connection() = default;

uint32_t Connection::GetErrorCode() const
{
    return 0;
}

} // namespace NyxWeb::Http
