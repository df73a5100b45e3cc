// The real and the recording sleeper.
#include "runtime/sleeper.hpp"

#include <thread>

#include "runtime/cancel.hpp"

namespace zoplin::runtime {

// A pause waits on the calling thread's cancel signal, sleeps uninterruptibly where none is bound,
// or is merely recorded and added to a manual clock.
void RealSleeper::sleep_for(Duration d) {
  if (const CancelSignal* cancel = current_cancel())
    cancel->sleep_for(d);
  else
    std::this_thread::sleep_for(d);
}

void ManualSleeper::sleep_for(Duration d) {
  std::lock_guard guard(mutex_);
  slept_.push_back(d);
  if (clock_) clock_->advance(d);
}

std::vector<Duration> ManualSleeper::slept() const {
  std::lock_guard guard(mutex_);
  return slept_;
}

Sleeper& real_sleeper() {
  // Constructed once, on the first call, even when threads race here.
  static RealSleeper sleeper;
  return sleeper;
}

}  // namespace zoplin::runtime
