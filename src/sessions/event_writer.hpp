// The store writer behind the daemon: one thread that handles the agents' events in the order they
// were submitted, as many as are waiting (up to kMaxBatch) under one database lock and in one
// transaction, so that the daemon's threads never wait on the store and a burst of hooks costs one
// commit. An event's answer runs only after the commit and says whether the event was stored, so a
// hook that got an ok has its event in the store; an event whose handling failed takes its own
// statements back and is answered as not stored.
#pragma once

#include <chrono>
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

// How long a batch keeps trying for a store whose write lock another program holds before its
// events are answered as not stored. The hooks stop waiting for their answer after 2 s; the events
// are stored all the same once the lock goes within this time.
inline constexpr std::chrono::seconds kLockedStoreWait{30};

class EventWriter {
 public:
  // `locked_wait`: how long a batch tries for a store another program holds.
  explicit EventWriter(App& app, std::chrono::milliseconds locked_wait = kLockedStoreWait);
  // Stops the thread once its batch is done; events still waiting are dropped with their answers
  // (a dropped answer of the daemon's answers 500).
  ~EventWriter();
  EventWriter(const EventWriter&) = delete;
  EventWriter& operator=(const EventWriter&) = delete;

  // Any thread. `call` runs on the writer against the handlers' halves, `answered` after the
  // commit with whether the event's writes are stored; an exception in either is logged and the
  // next event still runs, and one in `call` leaves none of its writes and is answered as not
  // stored.
  void submit(daemon::EventCall call, daemon::Answered answered);

  struct Queue;

 private:
  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace zoplin::sessions
