/*
 * Builds a pool of Asio contexts on the first call of IoContext and hands them out in rotation,
 * each run by a single thread of its own.
 */
#include "IoThread.h"
#include "AsioConfig.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace WinPort::WinHttp {
namespace {

// More threads than this would mostly wait: a WebSocket's own thread does little per message.
constexpr unsigned kMaxIoThreads = 8;

class IoThread {
  public:
    // The guard must exist before the thread starts, or run() would find no work and return at
    // once; the order of the members ensures it.
    IoThread() : work(boost::asio::make_work_guard(context)), thread([this] { context.run(); }) {}
    ~IoThread()
    {
        work.reset();
        // Makes run() return even with operations pending, so that join() can finish before the
        // context is destroyed.
        context.stop();
        thread.join();
    }
    boost::asio::io_context& Context() { return context; }

  private:
    boost::asio::io_context context{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::thread thread;
};

class IoThreads {
  public:
    IoThreads()
    {
        // hardware_concurrency may report 0, which becomes 1; 16 becomes 8.
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxIoThreads);
        for (unsigned i = 0; i < count; ++i)
            threads.push_back(std::make_unique<IoThread>());
    }
    // The atomic counter lets several threads ask at once.
    boost::asio::io_context& Next() { return threads[next++ % threads.size()]->Context(); }

  private:
    std::vector<std::unique_ptr<IoThread>> threads;
    std::atomic<size_t> next{0};
};

IoThreads& TheIoThreads()
{
    static IoThreads ioThreads;
    return ioThreads;
}

} // namespace

boost::asio::io_context& IoContext()
{
    return TheIoThreads().Next();
}

bool OnIoThread(boost::asio::io_context& context)
{
    return context.get_executor().running_in_this_thread();
}

} // namespace WinPort::WinHttp
