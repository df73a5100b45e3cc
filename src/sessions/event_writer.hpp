// The store writer behind the daemon: one thread that handles the agents' events in the order they
// were submitted, as many as are waiting (up to kMaxBatch) under one database lock and in one
// transaction, so that the daemon's threads never wait on the store and a burst of hooks costs one
// commit. An event's answer runs only after the commit, so a hook that got its answer has its
// event in the store.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "context/app.hpp"
#include "daemon/session_events.hpp"

namespace zoplin::sessions {

// Bounds the time the database lock is held for one batch. Under a steady load from many
// connections, a smaller batch lets the next requests arrive while a batch runs instead of all at
// once after a large one's answers, which shortens the slowest waits.
inline constexpr std::size_t kMaxBatch = 24;

class EventWriter {
 public:
  explicit EventWriter(App& app);
  // Stops the thread once its batch is done; events still waiting are dropped with their answers
  // (a dropped answer of the daemon's answers 500).
  ~EventWriter();
  EventWriter(const EventWriter&) = delete;
  EventWriter& operator=(const EventWriter&) = delete;

  // Any thread. `call` runs on the writer against the handlers' halves, `answered` after the
  // commit; an exception in either is logged and the next event still runs.
  void submit(daemon::EventCall call, std::function<void()> answered);

  struct Queue;

 private:
  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace zoplin::sessions
