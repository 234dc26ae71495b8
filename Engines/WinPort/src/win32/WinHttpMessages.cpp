// WINHTTP.DLL's message texts: the WinHTTP error codes of 12001-12185.
#include "MessageTables.h"

namespace {

// Rows must stay in ascending id order without duplicates, because FindMessageText searches by
// halving: a row out of place can hide itself or its neighbours from the search. Ids may be
// missing: 12003 has no row, and one above 12185 runs to the end of the table, so both yield null.
// As a constexpr array of string literals the table needs no initialisation at run time and lasts
// as long as the program, so text pointers taken from it stay valid and are not to be freed.
constexpr WinPort::MessageText table[] = {
    {12001, L"No more handles could be generated at this time"},
    {12002, L"The operation timed out"},
    {12004, L"An internal error occurred"},
    {12005, L"The URL is invalid"},
    {12006, L"The URL does not use a recognized protocol"},
    {12007, L"The server name or address could not be resolved"},
    {12009, L"The option is invalid"},
    {12011, L"The option value cannot be set"},
    {12012, L"HTTP support has been shut down"},
    {12015, L"The login attempt failed"},
    {12017, L"The operation was canceled"},
    {12018, L"The supplied handle is the wrong type for the requested operation"},
    {12019, L"The handle is in the wrong state for the requested operation"},
    {12029, L"A connection with the server could not be established"},
    {12030, L"The connection with the server was terminated abnormally"},
    {12032, L"The request must be resent"},
    {12037, L"The date in the certificate is invalid or has expired"},
    {12038, L"The host name in the certificate is invalid or does not match"},
    {12044, L"A certificate is required to complete client authentication"},
    {12045, L"The certificate authority is invalid or incorrect"},
    {12057, L"The revocation check of the certificate failed"},
    {12100, L"The requested operation cannot be carried out before the request handle is opened"},
    {12101, L"The requested operation cannot be carried out before the request is sent"},
    {12102, L"The requested operation cannot be carried out after the request is sent"},
    {12103, L"The requested operation cannot be carried out after the request handle is opened"},
    {12150, L"The requested header could not be located"},
    {12152, L"The server returned an invalid or unrecognized response"},
    {12153, L"The supplied header is invalid"},
    {12154, L"The request for a header is invalid"},
    {12155, L"The header already exists"},
    {12156, L"The redirect failed"},
    {12157, L"An error occurred in the secure channel support"},
    {12166, L"The proxy auto-configuration script is in error"},
    {12167, L"The proxy auto-configuration script could not be downloaded"},
    {12169, L"The supplied certificate is invalid"},
    {12170, L"The supplied certificate has been revoked"},
    {12172, L"HTTP support has not been initialized"},
    {12175, L"A security error occurred"},
    {12176, L"The proxy auto-configuration script type is not supported"},
    {12177, L"The proxy auto-configuration script could not be run"},
    {12178, L"The auto-proxy service failed"},
    {12179, L"The certificate cannot be used for the requested purpose"},
    {12180, L"The proxy could not be detected automatically"},
    {12181, L"The response contains too many headers"},
    {12182, L"The response headers are too large"},
    {12183, L"A chunk header of the response is too large"},
    {12184, L"The response is larger than the drain limit"},
    {12185, L"The client certificate has no private key"},
};

} // namespace

// The span takes its length from the array type, so a new row needs no count changed elsewhere. It
// refers to the array without copying it. FindMessageText comes here for any module value that is
// neither System nor WinInet, so a new enumerator would end up in this table until it gets a
// branch of its own there.
std::span<const WinPort::MessageText> WinPort::WinHttpMessageTable()
{
    return table;
}
