// CloseHandle, DuplicateHandle and the waits on handles.
#include "ErrnoMapping.h"
#include "KernelObject.h"

using namespace WinPort;

namespace {

bool IsCurrentProcess(HANDLE process)
{
    return process == GetCurrentProcess();
}
bool IsPseudoHandle(HANDLE handle)
{
    return handle == GetCurrentProcess() || handle == GetCurrentThread();
}

} // namespace

extern "C" BOOL WINAPI CloseHandle(HANDLE handle)
{
    // Closing a pseudo handle has no effect, as documented.
    if (IsPseudoHandle(handle))
        return TRUE;
    // Objects with a closing function of their own are refused here just like unknown handles.
    if (!RemoveHandle(handle, [](const KernelObject& object) { return object.ClosedByCloseHandle(); }))
        return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

extern "C" BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                                       LPHANDLE target, DWORD, BOOL, DWORD options)
{
    // Without a target pointer no handle is made, so the target process does not matter.
    if (!IsCurrentProcess(sourceProcess) || (target && !IsCurrentProcess(targetProcess)))
        return Fail(ERROR_INVALID_HANDLE);
    // The pseudo handle of the current thread resolves to its thread object, so duplicating it
    // yields a real handle that other threads can use.
    auto object = LookupHandle(source);
    if (!object || !object->ClosedByCloseHandle())
        return Fail(ERROR_INVALID_HANDLE);
    if (target)
        *target = AddHandle(std::move(object));
    // Runs after the new handle is in the table, so the object keeps a reference throughout.
    if (options & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(source);
    return TRUE;
}

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

extern "C" DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                               DWORD milliseconds)
{
    std::vector<std::shared_ptr<WaitableObject>> objects;
    // ResolveWaitHandles accepts an empty list, so it has to be refused here.
    if (count == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (!ResolveWaitHandles(count, handles, objects))
        return WAIT_FAILED;
    // Passing no wake condition leaves only the objects or the timeout to end the wait.
    return WaitOnObjects(objects, waitAll != FALSE, milliseconds, nullptr);
}
