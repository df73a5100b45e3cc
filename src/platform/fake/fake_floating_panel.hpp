// An overlay panel in memory: its window can be present or missing, realised or not, and every
// call is written down as a short text ("move 980,540", "set_frame 980,540 320x200", with
// " input 40" when only the top 40 pixels take the pointer) and, with
// echo on, written to the log too.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/floating_panel.hpp"

namespace zoplin::platform::fake {

class FakeFloatingPanel final : public FloatingPanel {
 public:
  bool exists() const override;
  Result<PanelTraits> convert() override;
  std::optional<Size> size() const override;
  std::optional<Rect> monitor_frame() const override;
  void move(Point top_left) override;
  void resize(Size size) override;
  bool set_frame(Rect frame, double input_height) override;
  void confirm_frame() override {}
  void show_without_activating() override;
  void hide() override;
  void page_painted() override;

  // What the test sets up.
  void set_exists(bool exists);
  // Without a native frame, set_frame refuses and the caller must move and resize.
  void set_realised(bool realised);
  void set_size(std::optional<Size> size);
  void set_monitor_frame(std::optional<Rect> frame);
  void set_convert_result(Result<PanelTraits> result);

  std::vector<std::string> calls() const;
  void set_echo(bool on);
  // Where the window is now, after the moves and frames so far.
  std::optional<Rect> frame() const;

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  bool echo_ = false;
  bool exists_ = true;
  bool realised_ = true;
  std::optional<Size> size_ = Size{320, 200};
  std::optional<Rect> monitor_frame_;
  std::optional<Point> position_;
  Result<PanelTraits> convert_result_ = PanelTraits{"OverlayPanel", false, false, false};
  std::vector<std::string> calls_;
};

}  // namespace zoplin::platform::fake
