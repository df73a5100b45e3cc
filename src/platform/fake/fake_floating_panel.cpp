// The recording overlay panel.
#include "platform/fake/fake_floating_panel.hpp"

#include <fmt/format.h>

#include "util/log.hpp"

namespace zoplin::platform::fake {

// Keeps the state of a window that is never drawn, with one mutex guarding all of it, and appends
// a text to calls_ for the commands it receives. Most commands go through record(), while
// set_frame writes its own entry under the lock it already holds. The plain queries leave no entry
// and answer from whatever the setters or earlier commands stored.
bool FakeFloatingPanel::exists() const {
  std::lock_guard guard(mutex_);
  return exists_;
}

Result<PanelTraits> FakeFloatingPanel::convert() {
  record("convert");
  std::lock_guard guard(mutex_);
  return convert_result_;
}

std::optional<Size> FakeFloatingPanel::size() const {
  std::lock_guard guard(mutex_);
  return size_;
}

std::optional<Rect> FakeFloatingPanel::monitor_frame() const {
  std::lock_guard guard(mutex_);
  return monitor_frame_;
}

void FakeFloatingPanel::move(Point p) {
  // record() takes mutex_ itself and the mutex is not recursive, so it has to finish before the
  // guard below is made; the other order would deadlock.
  record(fmt::format("move {},{}", p.x, p.y));
  std::lock_guard guard(mutex_);
  position_ = p;
}

void FakeFloatingPanel::resize(Size s) {
  record(fmt::format("resize {}x{}", s.width, s.height));
  std::lock_guard guard(mutex_);
  size_ = s;
}

bool FakeFloatingPanel::set_frame(Rect r, double input_height) {
  std::lock_guard guard(mutex_);
  // A refused frame leaves no entry in calls_ and changes neither position_ nor size_.
  if (!realised_) return false;
  calls_.push_back(fmt::format("set_frame {},{} {}x{}", r.x, r.y, r.width, r.height));
  // An input height equal to or above the frame's height adds no suffix, since the whole frame
  // then takes the pointer.
  if (input_height < r.height) calls_.back() += fmt::format(" input {}", input_height);
  if (echo_) util::log::infof("platform", "overlay panel {}", calls_.back());
  position_ = Point{r.x, r.y};
  size_ = Size{r.width, r.height};
  return true;
}

void FakeFloatingPanel::show_without_activating() { record("show"); }
void FakeFloatingPanel::hide() { record("hide"); }
void FakeFloatingPanel::page_painted() { record("painted"); }

void FakeFloatingPanel::set_exists(bool exists) {
  std::lock_guard guard(mutex_);
  exists_ = exists;
}

void FakeFloatingPanel::set_realised(bool realised) {
  std::lock_guard guard(mutex_);
  realised_ = realised;
}

void FakeFloatingPanel::set_size(std::optional<Size> size) {
  std::lock_guard guard(mutex_);
  size_ = size;
}

void FakeFloatingPanel::set_monitor_frame(std::optional<Rect> frame) {
  std::lock_guard guard(mutex_);
  monitor_frame_ = frame;
}

void FakeFloatingPanel::set_convert_result(Result<PanelTraits> result) {
  std::lock_guard guard(mutex_);
  convert_result_ = std::move(result);
}

std::vector<std::string> FakeFloatingPanel::calls() const {
  std::lock_guard guard(mutex_);
  return calls_;
}

std::optional<Rect> FakeFloatingPanel::frame() const {
  std::lock_guard guard(mutex_);
  // position_ starts empty, so there is no frame until the first move or accepted set_frame, even
  // though size_ has a default.
  if (!position_ || !size_) return std::nullopt;
  return Rect{position_->x, position_->y, size_->width, size_->height};
}

void FakeFloatingPanel::set_echo(bool on) {
  std::lock_guard guard(mutex_);
  echo_ = on;
}

void FakeFloatingPanel::record(std::string call) {
  std::lock_guard guard(mutex_);
  // Logged before the push, because the move leaves call without its text.
  if (echo_) util::log::infof("platform", "overlay panel {}", call);
  calls_.push_back(std::move(call));
}

}  // namespace zoplin::platform::fake
