// A steady_timer per callback; the pending wait keeps its timer alive until it completes.
#include "runtime/asio_timers.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <mutex>

namespace zoplin::runtime {
namespace {

class AsioTimer final : public Timer {
 public:
  explicit AsioTimer(boost::asio::io_context& io) : timer_(io) {}

  void start(Duration delay, std::function<void()> fn, const boost::asio::any_io_executor& on,
             std::shared_ptr<AsioTimer> self) {
    std::lock_guard guard(mutex_);
    timer_.expires_after(delay);
    timer_.async_wait(boost::asio::bind_executor(
        on, [self = std::move(self), fn = std::move(fn)](const boost::system::error_code& ec) {
          if (ec) return;  // cancelled
          {
            std::lock_guard g(self->mutex_);
            self->fired_ = true;
          }
          fn();
        }));
  }

  bool cancel() override {
    // The timer object is shared with the io thread that completes the wait; the mutex keeps
    // start and cancel apart, the completion itself is serialised by asio's scheduler.
    std::lock_guard guard(mutex_);
    if (fired_) return false;
    return timer_.cancel() > 0;
  }

 private:
  std::mutex mutex_;
  boost::asio::steady_timer timer_;
  bool fired_ = false;
};

}  // namespace

std::shared_ptr<Timer> AsioTimers::after_impl(Duration delay, std::function<void()> fn) {
  auto timer = std::make_shared<AsioTimer>(io_);
  timer->start(delay, std::move(fn), callbacks_, timer);
  return timer;
}

}  // namespace zoplin::runtime
