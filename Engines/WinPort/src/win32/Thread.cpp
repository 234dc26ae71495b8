// Threads: CreateThread over detached POSIX threads, suspension before the first run, exit codes,
// thread ids, and the thread objects that waits and DuplicateHandle work on.
#include "ErrnoMapping.h"
#include "KernelObject.h"
#include "MessageQueue.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace WinPort;

namespace {

class ThreadObject : public WaitableObject {
  public:
    explicit ThreadObject(DWORD id) : id(id) {}
    bool IsSignalled() const override { return finished; }

    void Finish(DWORD code)
    {
        std::lock_guard lock(WaitHub::Mutex());
        if (finished)
            return;
        finished = true;
        exitCode = code;
        WaitHub::NotifyAll();
    }

    const DWORD id;
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    // Guarded by WaitHub::Mutex().
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD suspendCount = 0;
    int priority = THREAD_PRIORITY_NORMAL;
};

DWORD NextThreadId()
{
    // Multiples of 4 and never 0, like the platform's.
    static std::atomic<DWORD> next{4};
    return next.fetch_add(4);
}

// The calling thread's identity. Threads not started by CreateThread get theirs on first use and
// their thread object is signalled when the thread's storage is torn down. The id is a plain value
// of its own, readable by other teardown code (window procedures) at any point of the thread's end.
thread_local DWORD currentId = 0;
struct CurrentThreadState {
    std::shared_ptr<ThreadObject> object;
    bool startedByCreateThread = false;
    ~CurrentThreadState()
    {
        if (object && !startedByCreateThread)
            object->Finish(0);
    }
};
thread_local CurrentThreadState current;

std::shared_ptr<ThreadObject> CurrentThread()
{
    if (!current.object)
        current.object = std::make_shared<ThreadObject>(GetCurrentThreadId());
    return current.object;
}

std::shared_ptr<ThreadObject> ThreadOf(HANDLE handle)
{
    return LookupHandleAs<ThreadObject>(handle);
}

void* ThreadMain(void* argument)
{
    std::shared_ptr<ThreadObject> self = std::move(*static_cast<std::shared_ptr<ThreadObject>*>(argument));
    delete static_cast<std::shared_ptr<ThreadObject>*>(argument);
    currentId = self->id;
    current.object = self;
    current.startedByCreateThread = true;
    {
        std::unique_lock lock(WaitHub::Mutex());
        WaitHub::Changed().wait(lock, [&] { return self->suspendCount == 0; });
    }
    const DWORD code = self->start(self->parameter);
    // Windows and queue go before the handle is signalled, so a waiter sees the thread fully ended.
    EndThreadMessaging();
    self->Finish(code);
    return nullptr;
}

bool IsValidPriority(int priority)
{
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

// A stack size below the POSIX default never shrinks the stack: on Windows too, the size asked for
// is a commitment inside a default reservation.
void ApplyStackSize(pthread_attr_t& attributes, SIZE_T requested)
{
    size_t standard = 0;
    pthread_attr_getstacksize(&attributes, &standard);
    if (requested <= standard)
        return;
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    pthread_attr_setstacksize(&attributes, (requested + page - 1) / page * page);
}

} // namespace

std::shared_ptr<KernelObject> WinPort::CurrentThreadObject()
{
    return CurrentThread();
}

extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                                      LPVOID parameter, DWORD creationFlags, LPDWORD threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>(NextThreadId());
    object->start = start;
    object->parameter = parameter;
    object->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    // The id is stored before the thread exists: a caller's id field may belong to an object the
    // new thread deletes.
    if (threadId)
        *threadId = object->id;
    HANDLE handle = AddHandle(object);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    ApplyStackSize(attributes, stackSize);
    auto* argument = new std::shared_ptr<ThreadObject>(object);
    pthread_t thread;
    const int result = pthread_create(&thread, &attributes, &ThreadMain, argument);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete argument;
        CloseHandle(handle);
        SetLastError(result == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(result));
        return nullptr;
    }
    return handle;
}

extern "C" DWORD WINAPI ResumeThread(HANDLE handle)
{
    const auto thread = ThreadOf(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard lock(WaitHub::Mutex());
    const DWORD previous = thread->suspendCount;
    if (previous > 0 && --thread->suspendCount == 0)
        WaitHub::NotifyAll();
    return previous;
}

extern "C" BOOL WINAPI GetExitCodeThread(HANDLE handle, LPDWORD exitCode)
{
    const auto thread = ThreadOf(handle);
    if (!thread)
        return Fail(ERROR_INVALID_HANDLE);
    if (!exitCode)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(WaitHub::Mutex());
    *exitCode = thread->exitCode;
    return TRUE;
}

extern "C" BOOL WINAPI SetThreadPriority(HANDLE handle, int priority)
{
    const auto thread = ThreadOf(handle);
    if (!thread)
        return Fail(ERROR_INVALID_HANDLE);
    if (!IsValidPriority(priority))
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(WaitHub::Mutex());
    thread->priority = priority;
    return TRUE;
}

extern "C" int WINAPI GetThreadPriority(HANDLE handle)
{
    const auto thread = ThreadOf(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    std::lock_guard lock(WaitHub::Mutex());
    return thread->priority;
}

extern "C" DWORD WINAPI GetThreadId(HANDLE handle)
{
    const auto thread = ThreadOf(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return thread->id;
}

extern "C" HANDLE WINAPI GetCurrentThread(void)
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

extern "C" DWORD WINAPI GetCurrentThreadId(void)
{
    if (currentId == 0)
        currentId = NextThreadId();
    return currentId;
}

extern "C" HANDLE WINAPI GetCurrentProcess(void)
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

extern "C" DWORD WINAPI GetCurrentProcessId(void)
{
    return static_cast<DWORD>(getpid());
}

extern "C" void WINAPI Sleep(DWORD milliseconds)
{
    if (milliseconds == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
