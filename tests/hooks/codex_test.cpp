// The Codex configuration: where our notify line goes, what counts as ours or another tool's, and
// the edits that are refused with the file left as it was.
#include "hooks/codex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/instance.hpp"
#include "hooks/golden.hpp"
#include "platform/fake/fake_platform.hpp"

namespace zoplin::test {
namespace {

namespace fs = std::filesystem;

const std::string kScript = "/home/me/.zoplin/zoplin-codex-notify.sh";
// This is the line that kScript produces when written as TOML, so the two constants have to change
// together.
const std::string kLine = "notify = [\"/home/me/.zoplin/zoplin-codex-notify.sh\"]\n";
const std::string kRefused = "config.toml could not be edited safely, Zoplin left it alone";

// In TOML a key below a table header belongs to that table, so the line goes directly above the
// first header, or at the end if there is none. A dotted key such as a.b = 1 opens a table too, so
// the line goes above it. Existing text keeps its CRLF endings, while our line ends in a plain
// line feed, and a missing final line feed is added first.
TEST(CodexEdit, PlacesTheLineWhereTomlReadsItAsATopLevelKey) {
  struct Case {
    std::string what;
    std::string before;
    std::string after;  // or "!*" and the start of the error
  } cases[] = {
      {"empty", "", kLine},
      {"no final line feed", "model = \"o3\"", "model = \"o3\"\n" + kLine},
      {"keys only", "model = \"o3\"\n", "model = \"o3\"\n" + kLine},
      {"a table", "model = \"o3\"\n\n[profiles.fast]\nmodel = \"mini\"\n",
       "model = \"o3\"\n\n" + kLine + "[profiles.fast]\nmodel = \"mini\"\n"},
      {"a table first", "  [mcp_servers.x]\ncommand = \"x\"\n",
       kLine + "  [mcp_servers.x]\ncommand = \"x\"\n"},
      {"an array of tables", "[[hooks]]\nname = \"a\"\n", kLine + "[[hooks]]\nname = \"a\"\n"},
      {"commented notify", "# notify = [\"other\"]\n", "# notify = [\"other\"]\n" + kLine},
      {"CRLF lines", "model = \"o3\"\r\n[t]\r\nk = 1\r\n",
       "model = \"o3\"\r\n" + kLine + "[t]\r\nk = 1\r\n"},
      // Lines inside a multi-line array or string are not headers: the parser says where tables
      // are.
      {"a multi-line array whose line opens with [", "matrix = [\n  [1, 2],\n]\n",
       "matrix = [\n  [1, 2],\n]\n" + kLine},
      {"a multi-line string with a header-like line", "s = '''\n[not.a.table]\n'''\n[t]\nk = 1\n",
       "s = '''\n[not.a.table]\n'''\n" + kLine + "[t]\nk = 1\n"},
      {"a dotted key opening a table", "a.b = 1\n[t]\n", kLine + "a.b = 1\n[t]\n"},
      {"an inline table stays above", "x = { y = 1 }\n[t]\n", "x = { y = 1 }\n" + kLine + "[t]\n"},
      {"text that is not TOML", "model = \n", "!*" + kRefused + ": "},
  };
  for (const auto& c : cases) {
    auto r = hooks::with_codex_notify(c.before, kScript);
    // The two marker characters are cut off before the comparison, and the parser's own words may
    // follow the rest.
    if (c.after.starts_with("!*")) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_THAT(r.error(), ::testing::StartsWith(c.after.substr(2))) << c.what;
    } else {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(*r, c.after) << c.what;
    }
  }
}

// Quotes and backslashes in the path must be escaped. Left alone, \b would be read as a backspace
// and the quotes would end the string early.
TEST(CodexEdit, WritesThePathAsATomlBasicString) {
  auto r = hooks::with_codex_notify("", R"(/home/a "q" \b/.zoplin/zoplin-codex-notify.sh)");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, R"(notify = ["/home/a \"q\" \\b/.zoplin/zoplin-codex-notify.sh"])"
                "\n");
  // Reading the line back confirms that the escaped path still ends in our script's name.
  EXPECT_TRUE(hooks::notify_is_only_ours(*r));
}

// The array must have one element and it must name our script. An added flag, or our script passed
// as an argument to another program, makes the line someone else's. Spacing and the kind of quotes
// do not matter, but the development script's different name does.
TEST(CodexLines, OursOnlyWithExactlyOneProgramNamingOurScript) {
  struct Case {
    std::string line;
    bool ours;
  } cases[] = {
      {kLine, true},
      {"   notify=['/x/zoplin-codex-notify.sh']", true},
      {"notify = [\"/x/zoplin-codex-notify.sh\", \"--flag\"]", false},
      {"notify = [\"notify-send\", \"/x/zoplin-codex-notify.sh\"]", false},
      {"notify = [\"notify-send\"]", false},
      {"notify = []", false},
      {"notify [\"/x/zoplin-codex-notify.sh\"]", false},
      {"# notify = [\"/x/zoplin-codex-notify.sh\"]", false},
      {"notify = [\"/x/zoplin-dev-codex-notify.sh\"]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hooks::notify_is_only_ours(c.line), c.ours) << c.line;
}

// Only the document's top-level notify key is Codex's notify: anything else that merely reads
// "notify" at the start of a line neither belongs to another tool nor counts as ours.
TEST(CodexLines, AnotherToolsNotifyIsTheTopLevelKeyOnly) {
  // No row has both flags set. Both are false when there is no top-level notify or the text does
  // not parse, and a top-level notify that is not an array still counts as another tool's.
  struct Case {
    std::string what;
    std::string text;
    bool other;
    bool ours;
  } cases[] = {
      {"another tool's program and argument", "model = 1\nnotify = [\"a\", \"b\"]\n", true, false},
      {"another tool's, indented, CRLF", "  notify = [\"x\"]\r\n", true, false},
      {"not an array", "notify = \"notify-send\"\n", true, false},
      {"ours", kLine, false, true},
      {"ours, after a commented one", "# notify = [\"x\"]\n" + kLine, false, true},
      {"a key that starts with notify", "notify_on_error = true\n", false, false},
      {"a bare key that starts with notify", "notify_extra = true\n" + kLine, false, true},
      {"a multi-line string line", "prompt = \"\"\"\nnotify = [\"x\"] is what\n\"\"\"\n", false,
       false},
      {"a multi-line literal string line", "p = '''\nnotify = other\n'''\n" + kLine, false, true},
      {"notify inside a table", "[tui]\nnotify = [\"other\"]\n", false, false},
      {"ours at the top, a table's own below", kLine + "[tui]\nnotify = true\n", false, true},
      {"not TOML", "notify = [\n", false, false},
      {"empty", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hooks::notify_owned_by_other(c.text), c.other);
    EXPECT_EQ(hooks::notify_installed(c.text), c.ours);
  }
}

// What install does with them: a false reading of another tool's line would keep Codex from
// ever being connected.
TEST(CodexLines, InstallAddsOurLineBesideKeysThatOnlyLookLikeNotify) {
  for (const std::string text : {"notify_on_error = true\n", "prompt = \"\"\"\nnotify me\n\"\"\"\n",
                                 "[tui]\nnotify = [\"other\"]\n"}) {
    SCOPED_TRACE(text);
    // Install gives up when this is true, so it has to be false before the edit itself is worth
    // trying.
    ASSERT_FALSE(hooks::notify_owned_by_other(text));
    auto r = hooks::with_codex_notify(text, kScript);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(hooks::notify_installed(*r));
  }
}

// When our line is removed the text is rebuilt line by line: CRLF becomes a plain line feed, and a
// last line without an ending gains one, so "k = 2" becomes "k = 2\n". Blank lines stay. The third
// row has two notify keys, which TOML does not allow, so removal cannot depend on the whole text
// parsing.
TEST(CodexLines, UninstallDropsOnlyOurLine) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {kLine, ""},
      {"model = 1\n" + kLine + "[t]\nk = 2", "model = 1\n[t]\nk = 2\n"},
      {"a = 1\r\nnotify = [\"x\", \"y\"]\r\n" + kLine, "a = 1\nnotify = [\"x\", \"y\"]\n"},
      {"a = 1\n\n\nb = 2\n", "a = 1\n\n\nb = 2\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hooks::without_codex_notify(c.before), c.after) << c.before;
}

// As the members are initialised in declaration order, each path here relies on the one above it.
// SetUp leaves .codex out, so the presence check starts out false.
class CodexConfig : public ::testing::Test {
 protected:
  TempDir root_;
  App app_{platform::fake::make_platform(root_.path()), "com.zoplin.app"};
  fs::path home_ = *app_.platform().paths->home();
  fs::path config_ = home_ / ".codex" / "config.toml";
  void SetUp() override { fs::create_directories(home_); }
  // This iterator throws if .codex does not exist, so call it only after an install or after the
  // test has written the file.
  int backups() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(config_.parent_path()))
      n += e.path().filename().string().starts_with("config.bak-") ? 1 : 0;
    return n;
  }
};

// A backup marks a rewrite of an existing file. The first install has nothing to keep and the
// second writes nothing, so the only backup comes from uninstall.
TEST_F(CodexConfig, InstallWritesOnceAndUninstallRemovesIt) {
  EXPECT_FALSE(hooks::codex_present(app_));
  ASSERT_TRUE(hooks::install_codex(app_));
  expect_golden(read_file(config_), "codex_install_new.toml", home_);
  EXPECT_EQ(backups(), 0);
  EXPECT_TRUE(hooks::codex_present(app_));
  EXPECT_TRUE(hooks::codex_installed(app_));
  EXPECT_FALSE(hooks::codex_taken_by_other(app_));
  ASSERT_TRUE(hooks::install_codex(app_));  // found: nothing written
  EXPECT_EQ(backups(), 0);
  ASSERT_TRUE(hooks::uninstall_codex(app_));
  EXPECT_EQ(read_file(config_), "");
  EXPECT_EQ(backups(), 1);
  EXPECT_FALSE(hooks::codex_installed(app_));
}

// Under [tui] the line defines tui.notify, which is not the key that counts. Install must add a
// top-level line and leave the table's own as it is, so the file ends up with both.
TEST_F(CodexConfig, OurLineUnderATableIsThatTablesKeyAndNotInstalled) {
  const std::string text = "[tui]\n" + kLine;
  write_file(config_, text);
  EXPECT_FALSE(hooks::notify_installed(text));
  EXPECT_FALSE(hooks::codex_installed(app_));
  ASSERT_TRUE(hooks::install_codex(app_));
  EXPECT_TRUE(hooks::codex_installed(app_));
  const std::string written = read_file(config_);
  // The new line names a script under the temporary home, so only its start is compared. The
  // original text, by contrast, must follow complete.
  EXPECT_TRUE(written.starts_with("notify = [")) << written;
  EXPECT_TRUE(written.ends_with("[tui]\n" + kLine)) << written;
  EXPECT_TRUE(hooks::notify_installed(kLine));
  EXPECT_FALSE(hooks::notify_installed("notify = [\"a\", \"/x/zoplin-codex-notify.sh\"]\n"));
  EXPECT_FALSE(hooks::notify_installed("notify = [\"/x/zoplin-codex-notify.sh\"\n"));
}

// The owner is checked before any write, so the file keeps its text and gains no backup. The taken
// query lets a caller tell this case from one that is simply not installed.
TEST_F(CodexConfig, AnotherToolsNotifyIsLeftAlone) {
  const std::string text = "notify = [\"notify-send\", \"done\"]\n[t]\n";
  write_file(config_, text);
  auto r = hooks::install_codex(app_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Another tool already manages the Codex notify hook. Zoplin left it alone.");
  EXPECT_EQ(read_file(config_), text);
  EXPECT_TRUE(hooks::codex_taken_by_other(app_));
  EXPECT_FALSE(hooks::codex_installed(app_));
  EXPECT_EQ(backups(), 0);
}

// Text that does not parse belongs to nobody, so the failure has to be the refused edit and not
// the message about another tool.
TEST_F(CodexConfig, ARefusedEditLeavesTheFileAlone) {
  const std::string text = "model = \n";  // not TOML
  write_file(config_, text);
  auto r = hooks::install_codex(app_);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), ::testing::StartsWith(kRefused));
  EXPECT_EQ(read_file(config_), text);
  EXPECT_EQ(backups(), 0);
}

TEST_F(CodexConfig, UninstallSucceedsOnlyWhenThereIsNothingToRead) {
  EXPECT_TRUE(hooks::uninstall_codex(app_));
  EXPECT_FALSE(fs::exists(home_ / ".codex"));
  // A directory in the file's place is an error, whereas a missing file above means that there is
  // nothing to undo.
  fs::create_directories(config_);
  EXPECT_FALSE(hooks::uninstall_codex(app_));
}

// Unlike the settings hooks, this one is refused outright for the development instance. The check
// runs in a child because the flag is set once per process, and the exit code is its only result:
// 0 needs the refusal, its exact text and no file written.
TEST_F(CodexConfig, NotForTheDevelopmentInstance) {
  EXPECT_EXIT(
      {
        context::instance::set_dev_once(true);
        auto r = hooks::install_codex(app_);
        std::exit(!r && r.error() == "codex hooks are not installed for the dev instance" &&
                          !fs::exists(config_)
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CodexConfig, WithoutHome) {
  // home_ and config_ were computed before this point, so only the lookups made by the calls below
  // fail. The queries then answer false, while install and uninstall report the reason.
  static_cast<platform::fake::FakePaths&>(*app_.platform().paths).fail_home = true;
  EXPECT_FALSE(hooks::codex_config_path(app_));
  EXPECT_FALSE(hooks::codex_installed(app_));
  EXPECT_FALSE(hooks::codex_taken_by_other(app_));
  EXPECT_EQ(hooks::install_codex(app_).error(), "no home directory");
  EXPECT_EQ(hooks::uninstall_codex(app_).error(), "no home directory");
}

}  // namespace
}  // namespace zoplin::test
