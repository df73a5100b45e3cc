// A counting gate in front of the upstream: at most `limit` requests pass at once, and one that
// finds it full is refused at once instead of holding a server thread in a queue.
#pragma once

#include <atomic>
#include <optional>

namespace zoplin::service {

class Gate {
 public:
  explicit Gate(int limit) : limit_(limit) {}

  class Pass {
   public:
    explicit Pass(Gate& gate) : gate_(&gate) {}
    Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;
    ~Pass() {
      if (gate_) gate_->inside_.fetch_sub(1);
    }

   private:
    Gate* gate_;
  };

  // A pass while fewer than `limit` are inside, else nothing.
  std::optional<Pass> try_enter() {
    int now = inside_.load();
    while (now < limit_) {
      if (inside_.compare_exchange_weak(now, now + 1)) return Pass(*this);
    }
    return std::nullopt;
  }
  int inside() const { return inside_.load(); }

 private:
  const int limit_;
  std::atomic<int> inside_{0};
};

}  // namespace zoplin::service
