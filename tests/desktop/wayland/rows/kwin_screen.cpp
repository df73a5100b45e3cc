// KWin's ScreenShot2 interface: the image comes down a pipe handed over with the call, raw, in
// the QImage format the reply names.
#include "desktop/wayland/rows/kwin_screen.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace zoplin::test {
namespace {

// QImage's formats KWin writes: 32-bit words in the host's order (blue first on x86), or bytes
// in red, green, blue order.
constexpr unsigned kQImageRgb32 = 4, kQImageArgb32 = 5, kQImageArgb32Premultiplied = 6;
constexpr unsigned kQImageRgbx8888 = 16, kQImageRgba8888 = 17, kQImageRgba8888Premultiplied = 18;

// Reads until end of file, which a pipe reports only once every copy of its write end is closed. A
// read error ends it too, with whatever had arrived by then.
std::string read_all(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Takes the number as unsigned or signed, since a lookup with the wrong type finds nothing. A
// missing key gives 0, which capture_area rejects for the width and height.
unsigned uint_of(GVariant* results, const char* key) {
  guint32 value = 0;
  if (!g_variant_lookup(results, key, "u", &value)) {
    gint32 signed_value = 0;
    if (g_variant_lookup(results, key, "i", &signed_value)) value = guint32(signed_value);
  }
  return value;
}

}  // namespace

// Nothing is clipped here: the caller must keep the part inside the area, as at() doesn't check
// its index.
ScreenArea ScreenArea::part(int x, int y, int part_width, int part_height) const {
  ScreenArea out{part_width, part_height, {}};
  out.pixels.reserve(std::size_t(part_width) * std::size_t(part_height));
  for (int row = y; row < y + part_height; ++row)
    for (int col = x; col < x + part_width; ++col) out.pixels.push_back(at(col, row));
  return out;
}

int ScreenArea::percent_differing(const ScreenArea& other) const {
  // The empty check also keeps the division below from dividing by zero. That division rounds
  // down, so 199 differing pixels of 20000 give 0 percent; pixels_differing tells such small
  // changes apart.
  if (pixels.empty() || pixels.size() != other.pixels.size()) return 100;
  return int(100 * pixels_differing(other) / pixels.size());
}

std::size_t ScreenArea::pixels_differing(const ScreenArea& other) const {
  if (pixels.size() != other.pixels.size()) return std::max(pixels.size(), other.pixels.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const Rgb& a = pixels[i];
    const Rgb& b = other.pixels[i];
    // One channel more than 24 apart is enough, while 24 in all three still counts as the same.
    if (std::abs(a.r - b.r) > 24 || std::abs(a.g - b.g) > 24 || std::abs(a.b - b.b) > 24) ++n;
  }
  return n;
}

bool ScreenArea::save_png(const std::filesystem::path& path) const {
  if (width <= 0 || height <= 0) return false;
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (image == nullptr) return false;
  const int stride = gdk_pixbuf_get_rowstride(image);
  guchar* data = gdk_pixbuf_get_pixels(image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb p = at(x, y);
      // Rows are stepped by the pixbuf's own stride, which may be padded beyond width * 3.
      guchar* out = data + y * stride + x * 3;
      out[0] = guchar(p.r);
      out[1] = guchar(p.g);
      out[2] = guchar(p.b);
    }
  const bool saved = gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr) != 0;
  g_object_unref(image);
  return saved;
}

ScreenArea capture_area(const std::string& bus_address, int x, int y, int width, int height,
                        std::string& error) {
  error.clear();
  GError* failure = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &failure);
  if (bus == nullptr) {
    error = failure->message;
    g_error_free(failure);
    return {};
  }
  // fds[0] is the end read here, fds[1] the one handed to KWin.
  int fds[2];
  if (::pipe(fds) != 0) {
    g_object_unref(bus);
    error = "no pipe";
    return {};
  }
  // KWin writes the image from a thread of its own, while or after it answers: read it meanwhile.
  std::string raw;
  // A pipe holds only a limited amount, so without a reader a large image would block its writer.
  // The thread owns `raw` until the join; nothing else may touch it before.
  std::thread reader([&] { raw = read_all(fds[0]); });
  GUnixFDList* handed = g_unix_fd_list_new_from_array(&fds[1], 1);  // takes the write end
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
  // The "h" argument is 0 because it is an index into the list of descriptors, not a descriptor
  // itself. The call consumes the options builder and gives up after 10000 ms.
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
      g_variant_new("(iiuua{sv}h)", x, y, guint32(width), guint32(height), &options, 0),
      G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 10000, handed, nullptr, nullptr, &failure);
  // Dropping the list closes this process's write end. It must come before the join: with that end
  // still open the reader would never see end of file, and the join would hang.
  g_object_unref(handed);
  g_object_unref(bus);
  // Joined before the reply is looked at, so that the failure return below doesn't destroy a
  // running thread, which would terminate the program.
  reader.join();
  ::close(fds[0]);
  if (reply == nullptr) {
    error = failure->message;
    g_error_free(failure);
    return {};
  }
  GVariant* results = g_variant_get_child_value(reply, 0);
  const unsigned w = uint_of(results, "width"), h = uint_of(results, "height");
  const unsigned stride = uint_of(results, "stride"), format = uint_of(results, "format");
  g_variant_unref(results);
  g_variant_unref(reply);
  // The pixel loop indexes `raw` unchecked, so a short transfer has to stop here: 100 rows of
  // stride 800 need 80000 bytes.
  if (w == 0 || h == 0 || raw.size() < std::size_t(stride) * h) {
    error = "an image of " + std::to_string(raw.size()) + " bytes for " + std::to_string(w) + "x" +
            std::to_string(h) + " stride " + std::to_string(stride);
    return {};
  }
  // Both families take four bytes a pixel and differ only in where red and blue sit. The fourth
  // byte, alpha or filler, is dropped, so premultiplied colours are taken as they are.
  const bool words =
      format == kQImageRgb32 || format == kQImageArgb32 || format == kQImageArgb32Premultiplied;
  const bool bytes = format == kQImageRgbx8888 || format == kQImageRgba8888 ||
                     format == kQImageRgba8888Premultiplied;
  if (!words && !bytes) {
    error = "an image in QImage format " + std::to_string(format);
    return {};
  }
  // The size is the reply's, not the requested one: at native resolution the image can have more
  // pixels than the area asked for.
  ScreenArea area{int(w), int(h), {}};
  area.pixels.reserve(std::size_t(w) * h);
  for (unsigned row = 0; row < h; ++row)
    for (unsigned col = 0; col < w; ++col) {
      // With a stride of 800, the pixel at column 3 of row 2 starts at byte 2 * 800 + 3 * 4 =
      // 1612.
      const auto* p = reinterpret_cast<const unsigned char*>(raw.data()) + row * stride + col * 4;
      area.pixels.push_back(words ? Rgb{p[2], p[1], p[0]} : Rgb{p[0], p[1], p[2]});
    }
  return area;
}

}  // namespace zoplin::test
