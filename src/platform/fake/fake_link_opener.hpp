// A link opener that records every URI; a test can make it fail.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/recorded.hpp"
#include "platform/link_opener.hpp"

namespace zoplin::platform::fake {

class FakeLinkOpener final : public LinkOpener {
 public:
  Result<void> open_uri(std::string_view uri) override {
    opened_.add(std::string(uri));
    std::lock_guard guard(mutex_);
    if (failure_) return Err{*failure_};
    return ok();
  }
  std::vector<std::string> opened() const { return opened_.all(); }
  // Later calls fail with this text (nothing: they succeed again).
  void fail_with(std::optional<std::string> text) {
    std::lock_guard guard(mutex_);
    failure_ = std::move(text);
  }

 private:
  Recorded<std::string> opened_;
  std::mutex mutex_;
  std::optional<std::string> failure_;
};

}  // namespace zoplin::platform::fake
