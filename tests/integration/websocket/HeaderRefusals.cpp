#include "HeaderRefusals.h"

#include <winhttp.h>

#include <atomic>

namespace NyxTest {
namespace {

std::atomic<int> refusalsLeft{0};

bool RefuseThisBlock()
{
    int left = refusalsLeft.load();
    while (left > 0 && !refusalsLeft.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

} // namespace

void RefuseComingHeaderBlocks(int count)
{
    refusalsLeft.store(count);
}

} // namespace NyxTest

// The library's calls of WinHttpAddRequestHeaders come here (the linker's --wrap, see
// CMakeLists.txt); __real_WinHttpAddRequestHeaders is the platform's own.
extern "C" BOOL WINAPI __real_WinHttpAddRequestHeaders(HINTERNET request, LPCWSTR headers, DWORD length,
                                                       DWORD modifiers);

extern "C" BOOL WINAPI __wrap_WinHttpAddRequestHeaders(HINTERNET request, LPCWSTR headers, DWORD length,
                                                       DWORD modifiers)
{
    if (NyxTest::RefuseThisBlock()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return __real_WinHttpAddRequestHeaders(request, headers, length, modifiers);
}
