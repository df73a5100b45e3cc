// The tray's pictures resolve in the default icon theme from the program's own icon folder, both
// in the source tree's resources and in an install's, under a home and data directories that hold
// no copy of them; they are symbolic, drawn in the colours the panel's theme gives.
#include "platform/gtk/icon_folder.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include "context/build_config.hpp"
#include "desktop/desktop_env.hpp"
#include "platform/fake/fake_paths.hpp"
#include "platform/gtk/gtk_tray.hpp"
#include "support/test_env.hpp"
#include "util/process.hpp"

namespace zoplin::platform::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a picture's status dot (top right) is drawn in: no dot, the foreground, the theme's
// success colour.
enum class Dot { none, foreground, success };

const struct {
  TrayIcon picture;
  Dot dot;
} kPictures[] = {{TrayIcon::idle, Dot::none},
                 {TrayIcon::waiting, Dot::foreground},
                 {TrayIcon::ready, Dot::success}};

std::vector<std::string> search_path(GtkIconTheme* theme) {
  gchar** paths = nullptr;
  gint n = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &n);
  std::vector<std::string> out(paths, paths + n);
  g_strfreev(paths);
  return out;
}

void set_search_path(GtkIconTheme* theme, const std::vector<std::string>& path) {
  std::vector<const gchar*> raw;
  for (const auto& p : path) raw.push_back(p.c_str());
  gtk_icon_theme_set_search_path(theme, raw.data(), static_cast<gint>(raw.size()));
}

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

Rgba pixel(GdkPixbuf* pixbuf, int x, int y) {
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  return {p[0], p[1], p[2], gdk_pixbuf_get_n_channels(pixbuf) == 4 ? p[3] : 255};
}

// A resource directory the desktop cannot tell.
class NoResources final : public Paths {
 public:
  Result<fs::path> home() const override { return fs::path("/nonexistent"); }
  Result<fs::path> data_dir(std::string_view) const override { return fs::path("/nonexistent"); }
  Result<fs::path> resource_dir() const override { return Err{"resource directory not found"}; }
};

// The default theme looks where GTK looks under a fresh home and data directories (the system's
// data directory stays, for hicolor's index), and nothing there has the tray's pictures.
class IconFolder : public test::DesktopTest {
 protected:
  void SetUp() override {
    test::DesktopTest::SetUp();
    if (IsSkipped()) return;
    theme_ = gtk_icon_theme_get_default();
    saved_ = search_path(theme_);
    {
      test::ScopedEnv home("HOME", (dir_.path() / "home").c_str());
      test::ScopedEnv data_home("XDG_DATA_HOME", (dir_.path() / "data").c_str());
      test::ScopedEnv data_dirs("XDG_DATA_DIRS", "/usr/share");
      // A theme made now reads the search path from this environment.
      std::unique_ptr<GtkIconTheme, decltype(&g_object_unref)> fresh(gtk_icon_theme_new(),
                                                                     &g_object_unref);
      set_search_path(theme_, search_path(fresh.get()));
    }
    for (const auto& p : kPictures)
      ASSERT_FALSE(gtk_icon_theme_has_icon(theme_, tray_icon_name(p.picture)))
          << tray_icon_name(p.picture) << " is on the icon path before the program's folder";
  }
  void TearDown() override {
    if (theme_) set_search_path(theme_, saved_);
  }

  test::TempDir dir_;
  GtkIconTheme* theme_ = nullptr;
  std::vector<std::string> saved_;
};

TEST_F(IconFolder, TheTrayPicturesResolveFromTheSourceTreeAndFromAnInstall) {
  // The install's resource directory as the program finds it: <prefix>/share/zoplin.
  const fs::path prefix = dir_.path() / "prefix";
  util::RunOptions options;
  options.timeout = 60s;
  auto installed = util::run_process({"cmake", "--install", ZOPLIN_BUILD_DIR, "--prefix",
                                      prefix.string(), "--component", "tray_icons"},
                                     options);
  ASSERT_TRUE(installed && installed->success())
      << (installed ? installed->err : installed.error());

  const fs::path trees[] = {fs::path(build::kSourceDir) / "resources", prefix / "share" / "zoplin"};
  const auto before = search_path(theme_);
  for (const auto& resources : trees) {
    SCOPED_TRACE(resources.string());
    set_search_path(theme_, before);
    auto folder = add_icon_folder(fake::FakePaths(dir_.path(), resources));
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, resources / "icons");
    for (const auto& [picture, want_dot] : kPictures) {
      const char* name = tray_icon_name(picture);
      SCOPED_TRACE(name);
      std::unique_ptr<GtkIconInfo, decltype(&g_object_unref)> info(
          gtk_icon_theme_lookup_icon(theme_, name, 16, GtkIconLookupFlags(0)), &g_object_unref);
      ASSERT_NE(info, nullptr) << "not found: the panel would show the missing-image picture";
      const std::string file = gtk_icon_info_get_filename(info.get());
      EXPECT_THAT(file, testing::StartsWith(folder->string()));
      EXPECT_TRUE(gtk_icon_info_is_symbolic(info.get()));
      // Drawn in the colours the panel's theme gives: the letter in the foreground (light on a
      // dark panel, dark on a light one), the ready dot in the success colour.
      const GdkRGBA success{0, 0, 1, 1};
      for (int level : {255, 0}) {
        SCOPED_TRACE(level);
        const GdkRGBA fg{level / 255.0, level / 255.0, level / 255.0, 1};
        std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> drawn(
            gtk_icon_info_load_symbolic(info.get(), &fg, &success, nullptr, nullptr, nullptr,
                                        nullptr),
            &g_object_unref);
        ASSERT_NE(drawn, nullptr);
        ASSERT_EQ(gdk_pixbuf_get_width(drawn.get()), 16);
        const Rgba ink{level, level, level, 255};
        EXPECT_EQ(pixel(drawn.get(), 5, 2), ink) << "top bar";
        EXPECT_EQ(pixel(drawn.get(), 7, 12), ink) << "bottom bar";
        const Rgba dot = pixel(drawn.get(), 13, 3);
        switch (want_dot) {
          case Dot::none:
            EXPECT_EQ(dot.a, 0);
            break;
          case Dot::foreground:
            EXPECT_EQ(dot, ink);
            break;
          case Dot::success:
            EXPECT_EQ(dot, (Rgba{0, 0, 255, 255}));
            break;
        }
      }
    }
  }
}

TEST_F(IconFolder, WithoutAFolderNothingIsAdded) {
  const auto before = search_path(theme_);
  auto empty = add_icon_folder(fake::FakePaths(dir_.path(), dir_.path()));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "no icon folder at " + (dir_.path() / "icons").string());
  auto unknown = add_icon_folder(NoResources());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "resource directory not found");
  EXPECT_EQ(search_path(theme_), before);
}

}  // namespace
}  // namespace zoplin::platform::gtk
