// The writer's queue, its thread and one batch: the store and session work of every event under
// the database lock in one transaction, then, without the lock, what each event does after, the
// batch's log lines, and the answers.
#include "sessions/event_writer.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "daemon/write_errors.hpp"
#include "db/db.hpp"
#include "sessions/guarded.hpp"
#include "sessions/handlers.hpp"
#include "util/log.hpp"

namespace zoplin::sessions {

struct EventWriter::Queue {
  struct Job {
    daemon::EventCall call;
    daemon::Answered answered;
  };
  mutable std::mutex mutex;  // a leaf lock: nothing else is taken while it is held
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool stopping = false;

  bool stopping_now() const {
    std::lock_guard lock(mutex);
    return stopping;
  }
};

namespace {

using Job = EventWriter::Queue::Job;

// What an event left for after the commit, named for its log lines; `failed` when its handling
// threw, which took its statements back.
struct After {
  std::string_view what = "event";
  AfterCommit run;
  bool failed = false;
};

// The events of one batch as the handlers' first halves, on the batch's connection.
class BatchEvents final : public daemon::SessionEvents {
 public:
  BatchEvents(App& app, db::Conn& conn, After& after) : app_(app), conn_(conn), after_(after) {}

  void on_wait_start(const std::string& session_id, std::optional<std::string> project,
                     std::optional<focus::ancestry::Lineage> ppid,
                     std::optional<focus::tmux::TmuxRef> tmux, const std::string& source) override {
    record("wait/start", [&] {
      return record_wait_start(app_, conn_, session_id, std::move(project), std::move(ppid),
                               std::move(tmux), source);
    });
  }
  void on_wait_end(const std::string& session_id) override {
    record("wait/end", [&] { return record_wait_end(app_, conn_, session_id); });
  }
  void on_agent_ready(const std::string& source, std::optional<std::string> project,
                      std::optional<focus::ancestry::Lineage> ppid) override {
    record("agent/ready", [&] {
      return record_agent_ready(app_, conn_, source, std::move(project), std::move(ppid));
    });
  }
  void on_agent_blocked(const std::string& session_id,
                        std::optional<std::string> message) override {
    record("agent/blocked", [&] { return record_agent_blocked(app_, conn_, session_id, message); });
  }

 private:
  // A throw goes on to the event's boundary in run_locked, which takes the event's statements
  // back.
  template <class F>
  void record(std::string_view what, F&& first_half) {
    after_.what = what;
    after_.run = first_half();
  }

  App& app_;
  db::Conn& conn_;
  After& after_;
};

// One event inside its savepoint: when its handling throws, what it wrote is taken back and the
// batch goes on without it. False when even that failed, and the batch's transaction must go.
bool run_event(App& app, db::Conn& conn, Job& job, After& after) {
  // Prepared once and kept by the connection: two statements per event cost little beside it.
  const bool saved = static_cast<bool>(conn.execute("SAVEPOINT event"));
  BatchEvents events(app, conn, after);
  if (!guarded(after.what, [&] { job.call(events); })) {
    after.failed = true;
    after.run = nullptr;
    if (saved && !conn.execute("ROLLBACK TO event")) return false;
  }
  return !saved || static_cast<bool>(conn.execute("RELEASE event"));
}

// The events of the batch and their commit, under the Db lock, in a transaction that holds the
// store's write lock from its first statement on: once it has begun, no statement of the batch
// can meet another connection's lock. Nothing when the write lock could not be had (the events
// did not run); the batch's commit outcome otherwise. A try for the write lock waits only a few
// milliseconds for another program, since the main thread waits on the Db lock meanwhile.
std::optional<Result<void>> run_locked(App& app, std::vector<Job>& batch,
                                       std::vector<After>& afters) {
  auto conn = app.db().conn(db::kLockTryWait);
  const auto began = conn->exec("BEGIN IMMEDIATE");
  if (!began && conn->busy()) return std::nullopt;
  // Without a transaction (it failed for another reason) each event's savepoint is a transaction
  // of its own, and its outcome is the event's.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (run_event(app, *conn, batch[i], afters[i])) continue;
    (void)conn->exec("ROLLBACK");
    return Err{fmt::format("the batch was taken back: {}", conn->last_error())};
  }
  Result<void> commit = ok();
  if (began) {
    commit = conn->exec("COMMIT");
    if (!commit) (void)conn->exec("ROLLBACK");
  }
  return commit;
}

void run_batch(App& app, const EventWriter::Queue& queue, std::chrono::milliseconds locked_wait,
               std::vector<Job>& batch) {
  std::vector<After> afters(batch.size());
  std::vector<Result<void>> stored(batch.size(), ok());
  {
    // The batch's log lines go out in one write, before the first answer.
    util::log::Batch lines;
    // Another program holding the store (a backup, a database browser's open edit): each try
    // waits a few milliseconds for it, and between tries the Db lock is free for the pages'
    // commands and the serves.
    const auto deadline = std::chrono::steady_clock::now() + locked_wait;
    std::optional<Result<void>> commit;
    while (!(commit = run_locked(app, batch, afters))) {
      if (std::chrono::steady_clock::now() >= deadline || queue.stopping_now()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (commit) {
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (afters[i].failed)
          stored[i] = Err{fmt::format("{} failed", afters[i].what)};
        else if (afters[i].run)
          guarded(afters[i].what, [&] { stored[i] = afters[i].run(*commit); });
        else
          stored[i] = *commit;
      }
    } else {
      const Result<void> refused = Err{"database is locked"};
      for (auto& outcome : stored) {
        daemon::note_write(refused, "an agent event");
        outcome = refused;
      }
    }
  }
  for (std::size_t i = 0; i < batch.size(); ++i)
    guarded("answer", [&] { batch[i].answered(stored[i]); });
}

// The thread holds the queue, never the writer: the last answer of a batch can end the daemon's
// server and with it the writer, on this very thread.
void run_writer(App& app, const std::shared_ptr<EventWriter::Queue>& queue,
                std::chrono::milliseconds locked_wait) {
  for (bool stopping = false; !stopping;) {
    // Only an allocation can throw here; the events and their answers are guarded one by one.
    guarded("store writer", [&] {
      std::vector<Job> batch;
      {
        std::unique_lock lock(queue->mutex);
        queue->wake.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
        if ((stopping = queue->stopping)) return;
        while (!queue->jobs.empty() && batch.size() < kMaxBatch) {
          batch.push_back(std::move(queue->jobs.front()));
          queue->jobs.pop_front();
        }
      }
      run_batch(app, *queue, locked_wait, batch);
    });
  }
}

}  // namespace

EventWriter::EventWriter(App& app, std::chrono::milliseconds locked_wait)
    : queue_(std::make_shared<Queue>()) {
  thread_ =
      std::thread([&app, queue = queue_, locked_wait] { run_writer(app, queue, locked_wait); });
}

EventWriter::~EventWriter() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->wake.notify_all();
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void EventWriter::submit(daemon::EventCall call, daemon::Answered answered) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back({std::move(call), std::move(answered)});
  }
  queue_->wake.notify_one();
}

}  // namespace zoplin::sessions
