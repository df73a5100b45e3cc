// ErrorSlot: the last failure text of a long-lived part (the daemon, the agent connection), kept
// for the health view. Copy and replace only; the mutex is a leaf lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace zoplin::util {

class ErrorSlot {
 public:
  std::optional<std::string> get() const {
    std::lock_guard guard(mutex_);
    return text_;
  }
  void set(std::string text) {
    std::lock_guard guard(mutex_);
    text_ = std::move(text);
  }
  // Empties the slot when it still holds `text` (a newer failure of another kind stays).
  void clear_if(const std::string& text) {
    std::lock_guard guard(mutex_);
    if (text_ == text) text_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

}  // namespace zoplin::util
