// The three pools of the runtime and their shutdown.
#include "runtime/runtime.hpp"

#include <boost/asio/post.hpp>

#include "runtime/barrier.hpp"
#include "util/log.hpp"

namespace zoplin::runtime {

void Runtime::Pool::start(unsigned count, const char* role, const CancelSignal* cancel) {
  work = std::make_unique<decltype(work)::element_type>(context.get_executor());
  for (unsigned i = 0; i < (count == 0 ? 1 : count); ++i) {
    threads.emplace_back([this, role, cancel] {
      CancelScope scope(cancel);
      // A handler posted without a barrier (by a library, say) that throws ends run(); the
      // thread logs it and goes back to serving instead of taking the process down.
      for (;;) {
        try {
          context.run();
          return;
        } catch (...) {
          log_task_failure(role, std::current_exception());
        }
      }
    });
  }
}

void Runtime::Pool::stop() {
  work.reset();
  context.stop();
  for (auto& t : threads)
    if (t.joinable()) t.join();
  threads.clear();
}

Runtime::Runtime(RuntimeOptions options)
    : timers_(io_.context),
      blocking_timers_(io_.context, blocking_.context.get_executor()),
      store_timers_(io_.context, store_.context.get_executor()) {
  io_.start(options.io_threads, "io thread", nullptr);
  blocking_.start(options.blocking_threads, "blocking thread", &cancel_);
  store_.start(options.store_threads, "store thread", nullptr);
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::string name, std::function<void()> task) {
  if (stopped_) return;
  boost::asio::post(io_.context,
                    [name = std::move(name), task = std::move(task)] { run_guarded(name, task); });
}

void Runtime::spawn_blocking(std::string name, std::function<void()> task) {
  if (stopped_) return;
  boost::asio::post(blocking_.context,
                    [name = std::move(name), task = std::move(task)] { run_guarded(name, task); });
}

void Runtime::shutdown() {
  // A pool thread cannot join itself; the shell shuts down from outside the runtime.
  if (io_.context.get_executor().running_in_this_thread() ||
      blocking_.context.get_executor().running_in_this_thread() ||
      store_.context.get_executor().running_in_this_thread()) {
    util::log::error("runtime", "shutdown ignored: called from a runtime thread");
    return;
  }
  std::lock_guard guard(shutdown_mutex_);
  if (stopped_.exchange(true)) return;
  cancel_.raise();
  // The io pool first: no timer fires into the other pools while they are stopping. The store
  // pool's work may hand work to the blocking pool, so it stops before that one.
  io_.stop();
  store_.stop();
  blocking_.stop();
}

}  // namespace zoplin::runtime
