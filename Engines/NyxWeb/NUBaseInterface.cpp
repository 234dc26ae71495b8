/*
 * Supplies the defaults an interface inherits for whatever it does not override.
 */
#include "NUBaseInterface.h"

CNUBaseInterface::CNUBaseInterface() = default;
CNUBaseInterface::CNUBaseInterface(const CNUBaseInterface&) = default;
CNUBaseInterface& CNUBaseInterface::operator=(const CNUBaseInterface&)
{
    return *this;
}
CNUBaseInterface::~CNUBaseInterface() = default;

int CNUBaseInterface::OpenInterface(CWnd*, const wchar_t*, int, unsigned int)
{
    return 0;
}
int CNUBaseInterface::Init(CNUGet*, NyxStringT<wchar_t>&, NyxStringT<wchar_t>&)
{
    // Unlike the other int defaults this answers 1, so an interface without its own Init does not
    // block its downloads; both strings stay as passed.
    return 1;
}
int CNUBaseInterface::StartModalLoop()
{
    return 0;
}
void CNUBaseInterface::Intermission() {}
int CNUBaseInterface::IsValidInterface()
{
    return 0;
}
int CNUBaseInterface::CloseInterface()
{
    return 0;
}
void CNUBaseInterface::UpdateInterface(unsigned long, unsigned long long, long long) {}
void CNUBaseInterface::Cancel() {}
