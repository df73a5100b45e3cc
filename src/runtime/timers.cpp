// The barrier is added once here, so neither timer source can forget it.
#include "runtime/timers.hpp"

#include "runtime/barrier.hpp"

namespace zoplin::runtime {

std::shared_ptr<Timer> Timers::after(Duration delay, std::string name, std::function<void()> fn) {
  if (delay < Duration::zero()) delay = Duration::zero();
  return after_impl(delay, [name = std::move(name), fn = std::move(fn)] { run_guarded(name, fn); });
}

}  // namespace zoplin::runtime
