/*
 * Reads one numeric response header through WinINet; a failed query gives 0, the same as a header
 * whose value is 0.
 */
#include "NUInternet.h"

namespace NyxWeb::NU {

DWORD QueryNumber(HINTERNET request, DWORD infoLevel)
{
    DWORD number = 0;
    DWORD size = sizeof(number);
    if (!HttpQueryInfoW(request, infoLevel | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr))
        return 0;
    return number;
}

} // namespace NyxWeb::NU
