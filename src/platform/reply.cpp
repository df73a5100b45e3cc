// The answer-once state of a page call.
#include <atomic>

#include "platform/page_bridge.hpp"
#include "util/log.hpp"

namespace zoplin::platform {

struct Reply::State {
  explicit State(Sink s) : sink(std::move(s)) {}
  ~State() {
    // Runs when the last copy of the Reply goes, and shares the flag with operator() so that an
    // answered call is not answered again.
    if (!done.exchange(true)) deliver(Err{"cancelled"});
  }
  // Must not throw, because the destructor calls it too.
  void deliver(Answer answer) noexcept {
    try {
      sink(std::move(answer));
    } catch (const std::exception& e) {
      util::log::errorf("bridge", "reply failed: {}", e.what());
    } catch (...) {
      util::log::error("bridge", "reply failed: unknown exception");
    }
  }
  Sink sink;
  std::atomic<bool> done{false};
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void Reply::operator()(Answer answer) const {
  // The exchange returns the old value, so of two threads answering at once just one sees false
  // and delivers.
  if (!state_->done.exchange(true)) state_->deliver(std::move(answer));
}

bool Reply::answered() const { return state_->done.load(); }

}  // namespace zoplin::platform
