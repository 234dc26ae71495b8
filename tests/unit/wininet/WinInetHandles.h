#pragma once
// An owning HINTERNET for tests.
#include <wininet.h>

#include <memory>

namespace WinInetUnit {

struct HandleCloser {
    void operator()(void* handle) const
    {
        if (handle)
            InternetCloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

} // namespace WinInetUnit
