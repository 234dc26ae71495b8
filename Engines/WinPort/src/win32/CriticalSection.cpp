// Critical sections: recursive locks, as on Windows. The lock object lives behind DebugInfo so that
// the structure keeps the platform's size inside records that embed it; the spin count is kept
// and reported but spinning is left to the C++ library's mutex.
#include <windows.h>

#include <mutex>

namespace {

static_assert(sizeof(CRITICAL_SECTION) == 40, "records embed the platform's 40-byte layout");

std::recursive_mutex& LockOf(LPCRITICAL_SECTION section)
{
    return *reinterpret_cast<std::recursive_mutex*>(section->DebugInfo);
}

} // namespace

extern "C" void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    InitializeCriticalSectionAndSpinCount(section, 0);
}

extern "C" BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount)
{
    *section = CRITICAL_SECTION{};
    section->DebugInfo = reinterpret_cast<PRTL_CRITICAL_SECTION_DEBUG>(new std::recursive_mutex);
    section->SpinCount = spinCount;
    return TRUE;
}

extern "C" DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spinCount)
{
    const auto previous = static_cast<DWORD>(section->SpinCount);
    section->SpinCount = spinCount;
    return previous;
}

extern "C" void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section)
{
    LockOf(section).lock();
}

extern "C" BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    return LockOf(section).try_lock() ? TRUE : FALSE;
}

extern "C" void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    LockOf(section).unlock();
}

extern "C" void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    delete &LockOf(section);
    section->DebugInfo = nullptr;
}
