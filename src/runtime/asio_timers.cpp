// A steady_timer per callback, owned by its own pending wait alone: handles only reach it weakly,
// so no steady_timer ever outlives its io_context, whatever holds the handles.
#include "runtime/asio_timers.hpp"

#include <mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace zoplin::runtime {
namespace {

struct TimerCore {
  explicit TimerCore(boost::asio::io_context& io) : timer(io) {}
  std::mutex mutex;  // orders cancel against the callback marking itself fired
  boost::asio::steady_timer timer;
  bool fired = false;
};

class AsioTimer final : public Timer {
 public:
  explicit AsioTimer(std::weak_ptr<TimerCore> core) : core_(std::move(core)) {}

  bool cancel() override {
    auto core = core_.lock();
    if (!core) return false;  // fired and done, or the runtime is gone
    std::lock_guard guard(core->mutex);
    if (core->fired) return false;
    return core->timer.cancel() > 0;
  }

 private:
  std::weak_ptr<TimerCore> core_;
};

}  // namespace

std::shared_ptr<Timer> AsioTimers::after_impl(Duration delay, std::function<void()> fn) {
  auto core = std::make_shared<TimerCore>(io_);
  core->timer.expires_after(delay);
  // The completion handler holds only an untracked copy of the callbacks' executor, so a wait
  // destroyed with a stopped io_context never touches the other pool.
  core->timer.async_wait(
      [core, fn = std::move(fn), post_to = post_to_](const boost::system::error_code& ec) mutable {
        if (ec) return;  // cancelled, or the runtime is shutting down
        {
          std::lock_guard guard(core->mutex);
          core->fired = true;
        }
        if (post_to)
          boost::asio::post(*post_to, std::move(fn));
        else
          fn();
      });
  return std::make_shared<AsioTimer>(core);
}

}  // namespace zoplin::runtime
