#pragma once
// Whose turn it is on an FTP session's record: the paths, the local file, the handles and the status
// of the record serve one transfer at a time. A transfer takes the turn before it sets the record up
// and the worker gives it back once the transfer has ended, so a second transfer started back to back
// waits for the first instead of racing it on the same record.
#include <condition_variable>
#include <mutex>

namespace NyxWeb::Ftp {

class TransferTurn {
  public:
    // Waits until no transfer of the record runs, then marks one running.
    void Take()
    {
        std::unique_lock lock(mutex);
        free.wait(lock, [this] { return !running; });
        running = true;
    }
    // The running transfer has ended.
    void GiveBack()
    {
        {
            std::lock_guard lock(mutex);
            running = false;
        }
        free.notify_one();
    }

  private:
    std::mutex mutex;
    std::condition_variable free;
    bool running = false;
};

} // namespace NyxWeb::Ftp
