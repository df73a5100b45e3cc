// The autostart entry: written where the XDG rules say, valid, and its Exec line starts the
// program whatever its path holds; disabling removes it.
#include "platform/linux/xdg_autostart.hpp"

#include <sys/stat.h>

#include <thread>

#include <gmock/gmock.h>

#include "platform/linux/install_layout.hpp"
#include "support/test_env.hpp"
#include "util/files.hpp"
#include "util/process.hpp"

namespace zoplin::platform::linux {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Goes through two outside programs: one checks the entry's syntax, the other launches it, so the
// quoting is tested by a real reader of the format and not by comparing strings.
TEST(XdgAutostart, TheEntryValidatesAndItsExecLineStartsTheProgram) {
  test::TempDir dir;
  // Points the autostart directory into the temporary one, so the entry is not written to the
  // configuration of the user running the test.
  test::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").c_str());
  // A path with the characters the quoting rules treat specially. (GLib looks for the program
  // before it expands field codes, so a "%" cannot be tried through gio; see below.)
  const fs::path program = dir.path() / "a dir" / "it's \"$x\" `y` \\z.sh";
  const fs::path marker = dir.path() / "started";
  // The program's only effect is to create the marker, which proves that the Exec line led to this
  // very file.
  test::write_file(program, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  ::chmod(program.c_str(), 0755);

  XdgAutostart autostart("com.zoplin.test", program);
  EXPECT_FALSE(autostart.is_enabled());
  ASSERT_TRUE(autostart.enable());
  ASSERT_TRUE(autostart.is_enabled());
  const fs::path entry = dir.path() / "config" / "autostart" / "com.zoplin.test.desktop";
  ASSERT_EQ(*autostart.entry_path(), entry);

  util::RunOptions options;
  options.timeout = 10s;
  auto valid = util::run_process({"desktop-file-validate", entry.string()}, options);
  ASSERT_TRUE(valid) << valid.error();
  EXPECT_TRUE(valid->success()) << valid->out << valid->err;
  auto launched = util::run_process({"gio", "launch", entry.string()}, options);
  ASSERT_TRUE(launched) << launched.error();
  // The launched program runs on its own, so the marker may appear after `gio` has returned; the
  // wait is at most 200 × 20 ms = 4 s.
  for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::exists(marker)) << test::read_file(entry) << launched->err;

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(autostart.disable()) << "no entry to remove is a success";
}

TEST(XdgAutostart, APathWithAControlCharacterIsRefused) {
  auto r = exec_value("/opt/a\nb");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the program's path holds a control character");
  EXPECT_EQ(*exec_value("/usr/bin/zoplin"), "\"/usr/bin/zoplin\"");
  // A percent sign starts a field code in an Exec line, so a literal one is doubled.
  EXPECT_EQ(*exec_value("/opt/100%/z"), "\"/opt/100%%/z\"");
}

// With no `current` link the entry names the versioned path; once the link leads to that version,
// the entry goes through it and no longer names a version.
TEST(XdgAutostart, APerUserInstallStartsThroughItsCurrentLink) {
  test::TempDir dir;
  test::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").c_str());
  const fs::path root = dir.path() / "opt";
  const fs::path program = root / "versions" / "0.1.0" / "bin" / "zoplin";
  test::write_file(program, "#!/bin/sh\n");
  XdgAutostart without_link("com.zoplin.test", program);
  ASSERT_TRUE(without_link.enable());
  const fs::path entry = dir.path() / "config" / "autostart" / "com.zoplin.test.desktop";
  EXPECT_THAT(*util::files::read_all(entry, 4096), ::testing::HasSubstr(program.string()));

  // The target is relative to the link's own directory, so it resolves to `versions/0.1.0` under
  // `root`.
  fs::create_symlink("versions/0.1.0", root / "current");
  XdgAutostart autostart("com.zoplin.test", program);
  // The same id gives the same entry file, so enabling again replaces the Exec line written before
  // the link existed.
  ASSERT_TRUE(autostart.enable());
  EXPECT_THAT(
      *util::files::read_all(entry, 4096),
      ::testing::HasSubstr("Exec=\"" + (root / "current" / "bin" / "zoplin").string() + "\"\n"));
  // A path outside such a layout is returned unchanged.
  EXPECT_EQ(install_layout::launcher_for("/usr/bin/zoplin"), fs::path("/usr/bin/zoplin"));
}

}  // namespace
}  // namespace zoplin::platform::linux
