#pragma once
// A mutex for the short critical sections that every request's thread enters, such as the
// connection pool's and the share handle's: a thread that finds it held spins for a moment before it
// sleeps, and the holder lets go without a wake-up call when no thread sleeps yet. With a plain
// mutex most hand-overs between a few busy threads cost a sleep and a wake-up in the kernel.
#include <pthread.h>

namespace WinPort::Internet {

class SpinningMutex {
  public:
    SpinningMutex() = default;
    ~SpinningMutex() { pthread_mutex_destroy(&mutex); }
    SpinningMutex(const SpinningMutex&) = delete;
    SpinningMutex& operator=(const SpinningMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex); }
    bool try_lock() { return pthread_mutex_trylock(&mutex) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex); }

  private:
    pthread_mutex_t mutex = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
};

} // namespace WinPort::Internet
