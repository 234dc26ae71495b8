#include "HeaderRefusals.h"

#include <winhttp.h>

#include <dlfcn.h>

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

extern "C" BOOL WINAPI WinHttpAddRequestHeaders(HINTERNET request, LPCWSTR headers, DWORD length,
                                                DWORD modifiers)
{
    using Add = BOOL(WINAPI*)(HINTERNET, LPCWSTR, DWORD, DWORD);
    static const auto winPortAdd = reinterpret_cast<Add>(dlsym(RTLD_NEXT, "WinHttpAddRequestHeaders"));
    if (NyxTest::RefuseThisBlock()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return winPortAdd(request, headers, length, modifiers);
}
