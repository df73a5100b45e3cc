// Runtime: the async runtime of the whole run. One io_context served by a small pool of threads
// runs tasks, timers and the daemon; a second pool runs blocking work (libcurl requests, child
// processes) so that the io threads never wait behind the network; a third, of one thread, runs
// the timed work that takes the store's lock, so that they never wait behind the store either.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "runtime/asio_timers.hpp"
#include "runtime/cancel.hpp"

namespace zoplin::runtime {

struct RuntimeOptions {
  // Three, so that under a burst of hooks the daemon's connections keep pace with the store writer.
  unsigned io_threads = 3;
  unsigned blocking_threads = 4;
  unsigned store_threads = 1;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  // Shuts down. Objects holding sockets of the io_context (the daemon's server) must be gone
  // first; timer handles, delayed slots and periodic tasks may outlive the runtime (they are
  // inert once it has stopped).
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The io_context of the io pool, for sockets (the daemon's server) and timers.
  boost::asio::io_context& io() { return io_.context; }
  // The blocking pool's context; post only work wrapped by run_guarded, or use spawn_blocking.
  boost::asio::io_context& blocking() { return blocking_.context; }
  // The store pool's context, for tests that ask where a callback ran.
  boost::asio::io_context& store() { return store_.context; }

  // Timers that wait on the io pool; their callbacks run on the io pool, or, for
  // blocking_timers, on the blocking pool (a periodic pass that makes network requests), or, for
  // store_timers, on the store pool (a decision that takes the Db lock, which the store writer
  // may hold for a whole batch, and that must not wait behind a network request either).
  Timers& timers() { return timers_; }
  Timers& blocking_timers() { return blocking_timers_; }
  Timers& store_timers() { return store_timers_; }

  // Runs `task` on the io pool (short, non-blocking work) or on the blocking pool, behind the
  // exception barrier under `name`. After shutdown the task is dropped.
  void spawn(std::string name, std::function<void()> task);
  void spawn_blocking(std::string name, std::function<void()> task);

  // Raises the blocking pool's cancel signal: requests on its threads end as "network:
  // cancelled" within about a second and retry pauses return at once, so that the join of
  // shutdown() does not wait for the network. For good; shutdown() raises it too.
  void cancel_blocking() { cancel_.raise(); }
  const CancelSignal& cancel_signal() const { return cancel_; }

  // Cancels the blocking work, then stops the pools (io, store, blocking): running handlers finish,
  // queued ones are dropped, the threads are joined. Idempotent. Called from a thread of the
  // runtime it logs an error and does nothing.
  void shutdown();

 private:
  struct Pool {
    boost::asio::io_context context;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
    // Each thread works under `cancel` (null: none).
    void start(unsigned count, const char* role, const CancelSignal* cancel);
    void stop();
  };

  CancelSignal cancel_;
  Pool io_;
  Pool blocking_;
  Pool store_;
  AsioTimers timers_;
  AsioTimers blocking_timers_;
  AsioTimers store_timers_;
  std::atomic<bool> stopped_{false};
  std::mutex shutdown_mutex_;
};

}  // namespace zoplin::runtime
