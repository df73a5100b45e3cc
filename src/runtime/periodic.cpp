// Periodic's schedule: the next timer is set only when a pass has ended.
#include "runtime/periodic.hpp"

#include <mutex>

#include "runtime/barrier.hpp"

namespace zoplin::runtime {

struct Periodic::State : std::enable_shared_from_this<State> {
  Timers& timers;
  std::string name;
  Duration interval;
  std::function<void()> pass;
  std::mutex mutex;
  bool stopped = false;
  std::shared_ptr<Timer> timer;

  State(Timers& t, std::string n, Duration i, std::function<void()> p)
      : timers(t), name(std::move(n)), interval(i), pass(std::move(p)) {}

  void schedule(Duration delay) {
    std::lock_guard guard(mutex);
    if (stopped) return;
    // The callback owns the state until it runs, so a pass never outlives what it needs.
    timer = timers.after(delay, name, [self = shared_from_this()] { self->run_pass(); });
  }

  void run_pass() {
    {
      std::lock_guard guard(mutex);
      if (stopped) return;
    }
    run_guarded(name, pass);
    schedule(interval);
  }

  void stop() {
    std::shared_ptr<Timer> pending;
    {
      std::lock_guard guard(mutex);
      stopped = true;
      pending = std::move(timer);
    }
    if (pending) pending->cancel();
  }
};

Periodic::Periodic(Timers& timers, std::string name, Duration interval, std::function<void()> pass,
                   Duration first_delay)
    : state_(std::make_shared<State>(timers, std::move(name), interval, std::move(pass))) {
  state_->schedule(first_delay);
}

Periodic::~Periodic() { stop(); }

void Periodic::stop() { state_->stop(); }

}  // namespace zoplin::runtime
