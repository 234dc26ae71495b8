#include "IoThread.h"
#include "AsioConfig.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace WinPort::WinHttp {
namespace {

class IoThread {
  public:
    IoThread() : work(boost::asio::make_work_guard(context)), thread([this] { context.run(); }) {}
    ~IoThread()
    {
        work.reset();
        context.stop();
        thread.join();
    }
    boost::asio::io_context& Context() { return context; }
    bool IsCurrent() const { return thread.get_id() == std::this_thread::get_id(); }

  private:
    boost::asio::io_context context{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::thread thread;
};

IoThread& TheIoThread()
{
    static IoThread ioThread;
    return ioThread;
}

} // namespace

boost::asio::io_context& IoContext()
{
    return TheIoThread().Context();
}

bool OnIoThread()
{
    return TheIoThread().IsCurrent();
}

} // namespace WinPort::WinHttp
