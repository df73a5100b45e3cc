// Weston's panel from weston.ini as weston 10 reads it, the files it looks in, and the compositor
// found behind the Wayland socket: a program named weston with a configuration of its own is
// read by its command line and environment, another program gives nothing.
#include "platform/linux/weston_panel.hpp"

#include <chrono>
#include <map>
#include <thread>

#include <gmock/gmock.h>

#include "support/test_env.hpp"
#include "support/x_session.hpp"

namespace zoplin::platform::linux {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// Path of the interpreter that plays the compositor; the two tests that start a process skip when
// it is missing, while the table tests above them need no process at all.
constexpr const char* kPython = "/usr/bin/python3";

// Wraps a map as an `Environment`. The closure owns the map, so a temporary list can be passed in.
// A name missing from the map gives nullopt, whereas a name mapped to "" gives an empty string;
// the search for the configuration treats those two differently for `XDG_CONFIG_DIRS`.
Environment env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Each case feeds a command line and the text of an ini file straight to `weston_panel_of`, so no
// file or process is involved.
TEST(WestonPanel, TheConfigurationSetsTheEdgeAndItsThicknessAsWestonReadsIt) {
  const std::vector<std::string> plain{"weston"};
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    // nullopt stands for no file read and "" for a file with nothing in it; both must give the
    // default panel.
    std::optional<std::string> ini;
    // nullopt means no panel is expected: the position is `none` or an unknown word, or the shell
    // or its client is not weston's own.
    std::optional<WestonPanel> panel;
  };
  // The default result. A case that expects it while its text says `panel-position=none` shows
  // that the line was not taken into account, for example because it sits in a second [shell]
  // section or before any section.
  const WestonPanel top{PanelEdge::top, 32};
  // Each case changes one thing. Thickness depends on the edge and the clock: a top or bottom
  // panel is 32 here, while a left or right one is 150 with the default clock, 170 with `seconds`,
  // 150 with `seconds-24h` and 32 with `clock-format=none`. A line of blanks alone spoils the
  // whole file, so the `none` after it has no effect and the default panel is expected.
  const Case cases[] = {
      {"no file read", plain, std::nullopt, top},
      {"an empty file", plain, "", top},
      {"no shell section", plain, "[core]\nxwayland=true\n", top},
      {"bottom", plain, "[shell]\npanel-position=bottom\n", WestonPanel{PanelEdge::bottom, 32}},
      {"none", plain, "[shell]\npanel-position=none\n", std::nullopt},
      {"a word weston does not know", plain, "[shell]\npanel-position=up\n", std::nullopt},
      {"the value trimmed, no newline at the end", plain, "[shell]\npanel-position=  bottom \t",
       WestonPanel{PanelEdge::bottom, 32}},
      {"a key with a space is another key", plain, "[shell]\npanel-position = none\n", top},
      {"the first of two keys", plain, "[shell]\npanel-position=bottom\npanel-position=none\n",
       WestonPanel{PanelEdge::bottom, 32}},
      {"the first of two sections", plain,
       "[shell]\nclock-format=none\n[shell]\npanel-position=none\n", top},
      {"comments and empty lines", plain, "# top\n\n[shell]\n#x=y\npanel-position=bottom\n",
       WestonPanel{PanelEdge::bottom, 32}},
      {"a file weston cannot parse is none read", plain, "[shell]\n  \npanel-position=none\n", top},
      {"a key before any section", plain, "panel-position=none\n[shell]\n", top},
      {"a header with more after it", plain, "[shell] \npanel-position=none\n", top},
      {"a header at the very end", plain, "[core]\nxwayland=true\n[shell]", top},
      {"left, the default clock", plain, "[shell]\npanel-position=left\n",
       WestonPanel{PanelEdge::left, 150}},
      {"right, no clock", plain, "[shell]\npanel-position=right\nclock-format=none\n",
       WestonPanel{PanelEdge::right, 32}},
      {"left, seconds", plain, "[shell]\npanel-position=left\nclock-format=seconds\n",
       WestonPanel{PanelEdge::left, 170}},
      {"left, 24-hour seconds", plain, "[shell]\npanel-position=left\nclock-format=seconds-24h\n",
       WestonPanel{PanelEdge::left, 150}},
      {"another shell", plain, "[core]\nshell=kiosk-shell.so\n", std::nullopt},
      {"the desktop shell by its path", plain,
       "[core]\nshell=/usr/lib/x86_64-linux-gnu/weston/desktop-shell.so\n", top},
      {"the command line's shell first",
       {"weston", "--shell=fullscreen-shell.so"},
       "[core]\nshell=desktop-shell.so\n",
       std::nullopt},
      {"the command line's shell, its value apart",
       {"weston", "--shell", "desktop-shell.so"},
       "[core]\nshell=kiosk-shell.so\n",
       top},
      {"a shell client of another's", plain, "[shell]\nclient=/usr/bin/my-panel\n", std::nullopt},
      {"weston's own shell client", plain,
       "[shell]\nclient=/usr/lib/x86_64-linux-gnu/weston-desktop-shell\n", top},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(weston_panel_of(c.argv, c.ini), c.panel);
  }
}

// Candidates are compared as an ordered list, because the order decides which file is preferred.
// They are only paths: none of these files has to exist.
TEST(WestonPanel, TheConfigurationIsLookedForWhereWestonLooks) {
  const auto env =
      env_of({{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}, {"XDG_CONFIG_DIRS", "/a:/b"}});
  // The file sits directly in `XDG_CONFIG_HOME`, under `.config` in `HOME`, and in a `weston`
  // subdirectory of each entry of `XDG_CONFIG_DIRS`, which is split at the colon: "/a:/b" gives
  // two candidates, in that order.
  EXPECT_THAT(weston_config_candidates({"weston"}, env),
              ElementsAre("/c/weston.ini", "/h/.config/weston.ini", "/a/weston/weston.ini",
                          "/b/weston/weston.ini"));
  // With no variable set, the single candidate comes from the default system directory, /etc/xdg.
  EXPECT_THAT(weston_config_candidates({"weston"}, env_of({})),
              ElementsAre("/etc/xdg/weston/weston.ini"));
  // A relative name replaces `weston.ini` in each directory searched, while an absolute path, as
  // in the loop below, is the only candidate.
  EXPECT_THAT(weston_config_candidates({"weston", "--config=my.ini"}, env_of({{"HOME", "/h"}})),
              ElementsAre("/h/.config/my.ini", "/etc/xdg/weston/my.ini"));
  // The last of the options, in each of weston's forms.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"weston", "--config", "/x.ini"},
        std::vector<std::string>{"weston", "-c/x.ini"},
        std::vector<std::string>{"weston", "-c", "/x.ini"},
        std::vector<std::string>{"weston", "--config=/y.ini", "-c", "/x.ini"}}) {
    SCOPED_TRACE(argv.back());
    EXPECT_THAT(weston_config_candidates(argv, env), ElementsAre("/x.ini"));
  }
  // `--no-config` wins over a `--config` given beside it, even one with an absolute path.
  EXPECT_THAT(weston_config_candidates({"weston", "--no-config", "--config=/x.ini"}, env),
              IsEmpty());
  // A variable set to the empty string names no directory and does not bring back the /etc/xdg
  // default, unlike one that is not set.
  EXPECT_THAT(weston_config_candidates({"weston"}, env_of({{"XDG_CONFIG_DIRS", ""}})), IsEmpty());
}

// A panel at the top or left moves the origin as well as shrinking the frame: top gives y 50 + 32
// = 82 and height 800 - 32 = 768, left gives x 100 + 150 = 250 and width 1280 - 150 = 1130. At the
// bottom or right only the size changes.
TEST(WestonPanel, TheFrameLosesThePanelsEdge) {
  const Rect frame{100, 50, 1280, 800};
  EXPECT_EQ(outside_panel(frame, {PanelEdge::top, 32}), (Rect{100, 82, 1280, 768}));
  EXPECT_EQ(outside_panel(frame, {PanelEdge::bottom, 32}), (Rect{100, 50, 1280, 768}));
  EXPECT_EQ(outside_panel(frame, {PanelEdge::left, 150}), (Rect{250, 50, 1130, 800}));
  EXPECT_EQ(outside_panel(frame, {PanelEdge::right, 150}), (Rect{100, 50, 1130, 800}));
}

// A stand-in compositor: a program named `name` that listens on `socket` with `args` after it on
// its command line, and only `vars` in its environment.
test::Background listener(const fs::path& dir, const std::string& name, const fs::path& socket,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& vars) {
  const fs::path script = dir / "listen.py";
  test::write_file(script,
                   "import socket, sys\n"
                   "s = socket.socket(socket.AF_UNIX)\n"
                   "s.bind(sys.argv[1])\n"
                   "s.listen(4)\n"
                   "while True:\n"
                   "    s.accept()[0].close()\n");
  // The interpreter itself under the name, which the kernel gives the process: a wrapper (pyenv's
  // shim) would hand it the interpreter's name again.
  const fs::path program = dir / name;
  fs::create_symlink(fs::canonical(kPython), program);
  // `env -i` drops the inherited environment and then executes the program in its own place, so
  // the listening process carries `vars` and nothing of the test's own variables.
  std::vector<std::string> argv{"env", "-i"};
  argv.insert(argv.end(), vars.begin(), vars.end());
  // The order matters: Python takes the first argument as its script and hands on the rest, so
  // `sys.argv[1]` is the socket. Options such as `--config=panel.ini` come after it, ignored by
  // the script but visible on the process's command line.
  argv.insert(argv.end(), {program.string(), script.string(), socket.string()});
  argv.insert(argv.end(), args.begin(), args.end());
  test::Background process(argv);
  // Waits at most 500 × 10 ms = 5 s for the socket file. Running out of time is not reported here,
  // so callers assert that the socket exists before they go on.
  for (int i = 0; i < 500 && !fs::exists(socket); ++i) std::this_thread::sleep_for(10ms);
  return process;
}

TEST(WestonPanel, TheSessionsWestonIsReadByItsOwnCommandLineAndEnvironment) {
  if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " stands in for weston";
  test::TempDir dir;
  fs::create_directories(dir.path() / "weston-config");
  test::write_file(dir.path() / "weston-config" / "panel.ini", "[shell]\npanel-position=bottom\n");
  // Ours would give weston's default file instead.
  test::write_file(dir.path() / "ours" / "panel.ini", "[shell]\npanel-position=none\n");
  // The socket lies in the directory passed as `XDG_RUNTIME_DIR` below, so the bare display name
  // `wayland-9` resolves to it.
  const fs::path socket = dir.path() / "wayland-9";
  // The relative `panel.ini` can be found only through the listener's own `XDG_CONFIG_HOME`, so a
  // right answer needs both its command line and its environment.
  auto weston = listener(dir.path(), "weston", socket, {"--config=panel.ini"},
                         {"XDG_CONFIG_HOME=" + (dir.path() / "weston-config").string()});
  ASSERT_TRUE(fs::exists(socket));
  const auto env = env_of({{"WAYLAND_DISPLAY", "wayland-9"},
                           {"XDG_RUNTIME_DIR", dir.path().string()},
                           {"XDG_CONFIG_HOME", (dir.path() / "ours").string()}});
  // The bottom edge can come only from the listener's file; the `panel.ini` in the caller's own
  // directory says `none`, which would give nullopt.
  EXPECT_EQ(session_weston_panel(env), (WestonPanel{PanelEdge::bottom, 32}));
  EXPECT_TRUE(session_weston_pid(env).has_value());
  // The same by the socket's full path.
  EXPECT_EQ(session_weston_panel(env_of({{"WAYLAND_DISPLAY", socket.string()}})),
            (WestonPanel{PanelEdge::bottom, 32}));
}

// The listener is started just as in the test above but under the name `sway`, so in the first
// case the socket answers and the program's name alone rules out a panel.
TEST(WestonPanel, NoPanelWhereTheCompositorIsNotWestonOrCannotBeAsked) {
  if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " stands in for the compositor";
  test::TempDir dir;
  const fs::path socket = dir.path() / "wayland-1";
  auto sway = listener(dir.path(), "sway", socket, {}, {});
  ASSERT_TRUE(fs::exists(socket));
  const std::string runtime = dir.path().string();
  struct Case {
    const char* name;
    Environment env;
  };
  // The last three cases fail before any compositor is reached: there is no display name, a
  // relative name with no directory to join it to, or a name for which no socket exists.
  const Case cases[] = {
      {"another compositor",
       env_of({{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", runtime}})},
      {"no Wayland display", env_of({{"XDG_RUNTIME_DIR", runtime}})},
      {"no runtime directory", env_of({{"WAYLAND_DISPLAY", "wayland-1"}})},
      {"no socket", env_of({{"WAYLAND_DISPLAY", "wayland-2"}, {"XDG_RUNTIME_DIR", runtime}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_weston_panel(c.env), std::nullopt);
    EXPECT_EQ(session_weston_pid(c.env), std::nullopt);
  }
}

}  // namespace
}  // namespace zoplin::platform::linux
