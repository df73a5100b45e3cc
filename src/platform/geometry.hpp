// Points, sizes and rectangles of the desktop in logical pixels, y growing downward from the top
// of the desktop's coordinate space (as GDK reports monitors and places windows).
#pragma once

namespace zoplin::platform {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

}  // namespace zoplin::platform
