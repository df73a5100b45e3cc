// Claude Code's settings file: what install and uninstall write (golden files), what they refuse
// and leave untouched, and how the instance's hooks are recognised.
#include "hooks/claude.hpp"

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/instance.hpp"
#include "hooks/golden.hpp"
#include "platform/fake/fake_platform.hpp"

namespace zoplin::test {
namespace {

namespace fs = std::filesystem;

// Counts the backups beside the settings file. With the error code, a directory that cannot be
// opened yields an empty range and so a count of 0, where the plain constructor would throw.
int backups_in(const fs::path& dir) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    n += e.path().filename().string().starts_with("settings.bak-") ? 1 : 0;
  return n;
}

// Members are initialised in the order they are declared, and each uses the one before: the
// temporary root, the platform on it, the home, then the settings path. Reordering them would read
// a member before it exists. SetUp creates only the home, so .claude is absent until a test or an
// install makes it.
class ClaudeHooks : public ::testing::Test {
 protected:
  TempDir root_;
  App app_{platform::fake::make_platform(root_.path()), "com.zoplin.app"};
  fs::path home_ = *app_.platform().paths->home();
  fs::path settings_ = home_ / ".claude" / "settings.json";
  void SetUp() override { fs::create_directories(home_); }
};

// There was no file to preserve, hence no backup. The install also has to put the hook script in
// place, since the settings only refer to it by path.
TEST_F(ClaudeHooks, InstallInAFreshHomeWritesTheThreeEventsWithoutABackup) {
  ASSERT_TRUE(hooks::install_claude(app_));
  expect_golden(read_file(settings_), "claude_install_new.json", home_);
  EXPECT_EQ(backups_in(settings_.parent_path()), 0);
  EXPECT_TRUE(hooks::claude_installed(app_));
  EXPECT_TRUE(hooks::claude_present(app_));
  EXPECT_TRUE(fs::exists(home_ / ".zoplin" / "zoplin-hook.sh"));
}

// The first install backs up the user's text, and the next two back up files that already hold our
// hooks. The result must still equal that of a single install, so old entries are replaced and not
// added to.
TEST_F(ClaudeHooks, InstallingRepeatedlyReplacesInPlaceAndKeepsTheOriginalInABackup) {
  write_file(settings_, R"({"theme": "dark"})");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(hooks::install_claude(app_));
  expect_golden(read_file(settings_), "claude_theme_installed.json", home_);
  EXPECT_EQ(backups_in(settings_.parent_path()), 3);  // a burst in one second keeps each backup
  bool original_kept = false;
  // The loop also reads settings.json itself, but that now contains hooks and cannot match, so a
  // match has to be a backup.
  for (const auto& e : fs::directory_iterator(settings_.parent_path()))
    original_kept = original_kept || read_file(e.path()) == R"({"theme": "dark"})";
  EXPECT_TRUE(original_kept);
}

// The user's own hooks must survive both directions. The file after uninstall has a golden of its
// own, because it is rewritten and not restored from the backup byte for byte.
TEST_F(ClaudeHooks, KeepsTheUsersSettingsAndHooksBesideOurs) {
  write_file(settings_, read_file(fs::path(build::kSourceDir) /
                                  "tests/fixtures/hooks/claude_user_before.json"));
  ASSERT_TRUE(hooks::install_claude(app_));
  expect_golden(read_file(settings_), "claude_user_installed.json", home_);
  ASSERT_TRUE(hooks::uninstall_claude(app_));
  expect_golden(read_file(settings_), "claude_user_uninstalled.json", home_);
  EXPECT_FALSE(hooks::claude_installed(app_));
}

// A null "hooks" counts as missing and is replaced, whereas an array in its place is refused, as
// the next test shows.
TEST_F(ClaudeHooks, NullHooksBecomeAnObject) {
  write_file(settings_, R"({"hooks": null, "theme": "dark"})");
  ASSERT_TRUE(hooks::install_claude(app_));
  expect_golden(read_file(settings_), "claude_null_hooks.json", home_);
}

TEST_F(ClaudeHooks, RefusesFilesItWouldHaveToDamage) {
  struct Case {
    std::string content;
    // A leading * marks the rest as only the start of the message, for errors that go on with the
    // parser's own words.
    std::string error;
  } cases[] = {
      {"",
       "~/.claude/settings.json is not valid JSON, refusing to touch it: "
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
       "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"{\"hooks\": {", "*~/.claude/settings.json is not valid JSON, refusing to touch it: "},
      {"[]", "settings.json is not a JSON object"},
      {R"({"hooks": []})", R"(settings.json: "hooks" is not a JSON object, refusing to touch it)"},
      {R"({"hooks": {"Stop": {"command": "x"}}})",
       "settings.json: hooks.Stop is not an array, refusing to touch it"},
      {R"({"hooks": {"Notification": "x"}})",
       "settings.json: hooks.Notification is not an array, refusing to touch it"},
  };
  for (const auto& c : cases) {
    write_file(settings_, c.content);
    auto r = hooks::install_claude(app_);
    ASSERT_FALSE(r) << c.content;
    // front() needs a character to read, so each row must give a non-empty error.
    if (c.error.front() == '*')
      EXPECT_THAT(r.error(), ::testing::StartsWith(c.error.substr(1)));
    else
      EXPECT_EQ(r.error(), c.error);
    // A refusal has to come before anything is written: the text is unchanged and not even a
    // backup exists.
    EXPECT_EQ(read_file(settings_), c.content);
    EXPECT_EQ(backups_in(settings_.parent_path()), 0) << c.content;
  }
}

TEST_F(ClaudeHooks, DeeplyNestedDocumentsAreRefusedUntouched) {
  // The outer object counts as one level, so depth - 1 arrays go inside it: nested(3) gives {"x":
  // [[]]}.
  const auto nested = [](int depth) {
    return R"({"x": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  const std::string refusal =
      "~/.claude/settings.json is nested deeper than 64 levels, refusing to touch it";
  // 65 is one level over the limit. The large depths would exhaust the stack of a reader that
  // recursed once per level without a limit, so the depth must be checked before or during
  // parsing.
  for (int depth : {65, 10'000, 100'000}) {
    SCOPED_TRACE(depth);
    write_file(settings_, nested(depth));
    auto installed = hooks::install_claude(app_);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), refusal);
    auto removed = hooks::uninstall_claude(app_);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), refusal);
    // The query has no error to return, so a document it will not read counts as not installed.
    EXPECT_FALSE(hooks::claude_installed(app_));
    EXPECT_EQ(read_file(settings_), nested(depth));
    EXPECT_EQ(backups_in(settings_.parent_path()), 0);
  }
  // 64 is the deepest document accepted. The file is written with indentation, so x is parsed and
  // dumped in compact form before its 63 bracket pairs are compared.
  write_file(settings_, nested(64));
  ASSERT_TRUE(hooks::install_claude(app_));
  EXPECT_EQ(json::parse(read_file(settings_))["x"].dump(),
            std::string(63, '[') + std::string(63, ']'));
}

// Install and uninstall each rewrite the file, so every number passes through two rewrites.
// Reading them as ordinary numbers would lose text: 123456789012345678901234567890 does not fit in
// 64 bits, and 1E2 would not be printed as 1E2 again.
TEST_F(ClaudeHooks, NumbersKeepTheirSourceText) {
  write_file(settings_, R"({"big": 123456789012345678901234567890, "e": 1E2, "f": 0.1,)"
                        R"( "g": -2.50e-7, "i": -42, "u": 18446744073709551615,)"
                        R"( "list": [1.0, 3e+5, {"deep": 0.30000000000000004}]})");
  ASSERT_TRUE(hooks::install_claude(app_));
  ASSERT_TRUE(hooks::uninstall_claude(app_));
  expect_golden(read_file(settings_), "claude_numbers_kept.json", home_);
}

TEST_F(ClaudeHooks, ProtectedSharedOrSpecialFilesAreRefusedUntouched) {
  write_file(settings_, "{}");
  fs::permissions(settings_, fs::perms(0444));
  auto r = hooks::install_claude(app_);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), ::testing::HasSubstr("the file is read-only"));
  EXPECT_EQ(read_file(settings_), "{}");

  // The read-only file is removed first, since writing to it again could fail. Removal depends on
  // the directory's permissions, not on the file's.
  fs::remove(settings_);
  write_file(settings_, "{}");
  // A second name for the same file brings the link count to 2. Replacing settings.json would
  // separate the two names, and writing in place would change the other one too.
  fs::create_hard_link(settings_, home_ / "elsewhere.json");
  r = hooks::install_claude(app_);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), ::testing::HasSubstr("2 hard links"));
  EXPECT_EQ(read_file(home_ / "elsewhere.json"), "{}");

  // A FIFO would block a plain open, with the agent's lock held, until someone wrote to it.
  fs::remove(settings_);
  ASSERT_EQ(::mkfifo(settings_.c_str(), 0600), 0);
  r = hooks::install_claude(app_);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), ::testing::HasSubstr("not a regular file"));
  // Uninstall and the installed query read the same path, so they too must return at once and not
  // wait on the FIFO.
  EXPECT_FALSE(hooks::uninstall_claude(app_));
  EXPECT_FALSE(hooks::claude_installed(app_));
  // Backups would have piled up in this one directory, so a single count covers all the refusals
  // above.
  EXPECT_EQ(backups_in(settings_.parent_path()), 0);
}

// The edit has to reach the file behind the link. Renaming a new file over settings.json would
// replace the link and leave the file in dotfiles at its old content.
TEST_F(ClaudeHooks, ASymlinkedSettingsFileStaysALink) {
  const fs::path real = home_ / "dotfiles" / "claude-settings.json";
  write_file(real, R"({"model": "opus"})");
  fs::create_directories(settings_.parent_path());
  fs::create_symlink(real, settings_);
  ASSERT_TRUE(hooks::install_claude(app_));
  EXPECT_TRUE(fs::is_symlink(settings_));
  expect_golden(read_file(real), "claude_symlinked.json", home_);
}

// The command is a shell line, so a path with a blank is put in single quotes, with the argument
// outside them. The installed query must recognise this quoted form as well.
TEST_F(ClaudeHooks, AHomeWithABlankIsQuotedForTheShell) {
  App app{platform::fake::make_platform(root_.path() / "my root"), "com.zoplin.app"};
  const fs::path odd = *app.platform().paths->home();
  fs::create_directories(odd);
  ASSERT_TRUE(hooks::install_claude(app));
  auto doc = json::parse(read_file(odd / ".claude" / "settings.json"));
  EXPECT_EQ(doc["hooks"]["Stop"][0]["hooks"][0]["command"],
            "'" + (odd / ".zoplin" / "zoplin-hook.sh").string() + "' wait/end");
  EXPECT_TRUE(hooks::claude_installed(app));
  // A single quote cannot appear inside single quotes, so the string is closed, an escaped quote
  // added and the string reopened: it's becomes it'\''s.
  EXPECT_EQ(hooks::claude_command_prefix("/h/it's/zoplin-hook.sh"),
            R"('/h/it'\''s/zoplin-hook.sh')");
  EXPECT_EQ(hooks::claude_command_prefix("/home/u_1/@x+y=z:a,b/.zoplin/zoplin-hook.sh"),
            "/home/u_1/@x+y=z:a,b/.zoplin/zoplin-hook.sh");
}

// Two of three events are not enough. The existing entries use a script under /x, yet install
// replaces them and adds none beside them, so our entries are recognised by more than the full
// path of the current script.
TEST_F(ClaudeHooks, InstalledOnlyWhenEveryEventCarriesOurHook) {
  write_file(settings_, R"({"hooks": {
    "UserPromptSubmit": [{"hooks": [{"command": "/x/zoplin-hook.sh wait/start"}]}],
    "Stop": [{"hooks": [{"command": "/x/zoplin-hook.sh wait/end"}]}]}})");
  EXPECT_FALSE(hooks::claude_installed(app_));
  ASSERT_TRUE(hooks::install_claude(app_));
  EXPECT_TRUE(hooks::claude_installed(app_));
  auto doc = json::parse(read_file(settings_));
  for (const char* event : {"UserPromptSubmit", "Stop", "Notification"})
    EXPECT_EQ(doc["hooks"][event].size(), 1u) << event;
  EXPECT_EQ(doc["hooks"]["Stop"][0]["hooks"][0]["command"],
            (home_ / ".zoplin" / "zoplin-hook.sh wait/end").string());
}

TEST_F(ClaudeHooks, UninstallSucceedsOnlyWhenThereIsNothingToRead) {
  EXPECT_TRUE(hooks::uninstall_claude(app_));
  EXPECT_FALSE(fs::exists(home_ / ".claude"));
  // Something exists here but cannot be read as a file, so uninstall must report failure, unlike
  // the missing file above.
  fs::create_directories(settings_);  // a directory where the file should be
  auto r = hooks::uninstall_claude(app_);
  ASSERT_FALSE(r);
  fs::remove(settings_);
  write_file(settings_, "[1, 2]");
  // An array can hold none of our hooks, so uninstall succeeds and writes it back with two-space
  // indentation. Install refuses the same kind of document.
  ASSERT_TRUE(hooks::uninstall_claude(app_));
  EXPECT_EQ(read_file(settings_), "[\n  1,\n  2\n]");
  write_file(settings_, "{");
  EXPECT_FALSE(hooks::uninstall_claude(app_));
  EXPECT_EQ(read_file(settings_), "{");
}

TEST_F(ClaudeHooks, WithoutHomeNothingIsFound) {
  // The home was already looked up when the fixture was built, so home_ stays valid and only
  // lookups from here on fail. The cast relies on make_platform supplying FakePaths.
  static_cast<platform::fake::FakePaths&>(*app_.platform().paths).fail_home = true;
  EXPECT_FALSE(hooks::claude_settings_path(app_));
  EXPECT_FALSE(hooks::claude_present(app_));
  EXPECT_FALSE(hooks::claude_installed(app_));
  EXPECT_EQ(hooks::install_claude(app_).error(), "no home directory");
  EXPECT_EQ(hooks::uninstall_claude(app_).error(), "no home directory");
}

// Each thread ends with an install, and each uninstall is followed by an install of the same
// thread. Whatever the interleaving, the last edit is therefore an install, so one entry of ours
// must stand beside mine.sh: two under Stop, one under Notification.
TEST_F(ClaudeHooks, ConcurrentInstallsNeverLoseOrDoubleAnEntry) {
  write_file(settings_, R"({"hooks": {"Stop": [{"hooks": [{"command": "mine.sh"}]}]}})");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      // Failures are only counted in the threads and checked after the join, because an ASSERT in
      // here would leave the lambda and not the test.
      if (!hooks::install_claude(app_)) ++failures;
      if (!hooks::uninstall_claude(app_)) ++failures;
      if (!hooks::install_claude(app_)) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto doc = json::parse(read_file(settings_));
  EXPECT_EQ(doc["hooks"]["Stop"].size(), 2u);
  EXPECT_EQ(doc["hooks"]["Stop"][0]["hooks"][0]["command"], "mine.sh");
  EXPECT_EQ(doc["hooks"]["Notification"].size(), 1u);
  // No temporary file may be left behind by any of the eighteen edits.
  for (const auto& e : fs::directory_iterator(settings_.parent_path()))
    EXPECT_THAT(e.path().filename().string(), ::testing::Not(::testing::HasSubstr("zoplin-tmp")));
}

// The instance flag is process-wide and set once: the development install runs in a child.
TEST_F(ClaudeHooks, DevelopmentAndNormalInstancesSideBySide) {
  // The normal install runs in the parent. The children work on the same files on disk, so their
  // edits are visible here while their instance flag is not.
  ASSERT_TRUE(hooks::install_claude(app_));
  EXPECT_EXIT(
      {
        context::instance::set_dev_once(true);
        std::exit(hooks::install_claude(app_) && hooks::claude_installed(app_) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  expect_golden(read_file(settings_), "claude_dev_beside_normal.json", home_);
  EXPECT_TRUE(hooks::claude_installed(app_));
  EXPECT_EXIT(
      {
        context::instance::set_dev_once(true);
        std::exit(hooks::uninstall_claude(app_) && !hooks::claude_installed(app_) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The development uninstall takes out its own entries alone, which brings the file back to the
  // result of a single normal install.
  expect_golden(read_file(settings_), "claude_install_new.json", home_);
}

}  // namespace
}  // namespace zoplin::test
