#pragma once
// A sticky event that poll(2) can wait on together with sockets: once set it stays set. Setting it
// from any thread wakes every poll that includes it, which is how blocked socket calls are ended.
#include <atomic>

namespace WinPort::Ftp {

class PollEvent {
  public:
    PollEvent();
    ~PollEvent();
    PollEvent(const PollEvent&) = delete;
    PollEvent& operator=(const PollEvent&) = delete;

    void Set();
    bool IsSet() const { return set.load(std::memory_order_acquire); }
    // The descriptor to poll for POLLIN; -1 when the system refused one (then only IsSet works).
    int Fd() const { return fd; }

  private:
    int fd;
    std::atomic<bool> set{false};
};

} // namespace WinPort::Ftp
