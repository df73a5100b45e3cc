// The daemon's routes without a socket: the authorization rule, the dispatch of hook documents and
// the reading of query values, each as a table of cases.
#include "daemon/detail/routes.hpp"

#include <unistd.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon/recording_sessions.hpp"
#include "daemon/routes.hpp"
#include "support/health_body.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

using daemon::detail::AgentBlocked;
using daemon::detail::HookEvent;
using daemon::detail::WaitEnd;
using daemon::detail::WaitStart;

// The token has 48 characters, so index 47 is the last one; the cases below cut, extend and alter
// it from there.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(Authorized, AcceptsOnlyTheExactTokenWithoutOrigin) {
  // Each altered copy differs from the token in one character, the last (f to e) or the first (0
  // to 1), so a comparison that leaves out either end of the text would be noticed.
  std::string changed = kToken;
  changed[47] = 'e';
  std::string first_changed = kToken;
  first_changed[0] = '1';
  // `headers` is what the request carries and `token` what the daemon expects. In the control
  // character case and the first case before the token exists the two are equal and still refused:
  // equality is not enough when the expected token is empty or holds a control character. An
  // Origin header refuses a request by being present, even with an empty value.
  struct Case {
    const char* what;
    http::Headers headers;
    std::string token;
    bool ok;
  } cases[] = {
      {"right token", {{"x-zoplin-token", kToken}}, kToken, true},
      {"header name in other case", {{"X-Zoplin-Token", kToken}}, kToken, true},
      {"one character short", {{"x-zoplin-token", kToken.substr(0, 47)}}, kToken, false},
      {"one character longer", {{"x-zoplin-token", kToken + "0"}}, kToken, false},
      {"last character changed", {{"x-zoplin-token", changed}}, kToken, false},
      {"first character changed", {{"x-zoplin-token", first_changed}}, kToken, false},
      {"missing header", {}, kToken, false},
      {"empty header", {{"x-zoplin-token", ""}}, kToken, false},
      {"Origin header",
       {{"x-zoplin-token", kToken}, {"Origin", "http://evil.example"}},
       kToken,
       false},
      {"empty Origin header", {{"x-zoplin-token", kToken}, {"origin", ""}}, kToken, false},
      {"Origin null", {{"Origin", "null"}, {"x-zoplin-token", kToken}}, kToken, false},
      {"control character",
       {{"x-zoplin-token", std::string(47, 'a') + "\x01"}},
       std::string(47, 'a') + "\x01",
       false},
      {"before the token exists", {{"x-zoplin-token", ""}}, "", false},
      {"before the token exists, any value", {{"x-zoplin-token", kToken}}, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(daemon::detail::authorized(c.headers, c.token), c.ok) << c.what;
}

// The event decides which session call is made, and the body supplies the session id and the
// optional texts. A refused document gives an error reply, one log line and no call; an accepted
// one gives the ok reply, one call and no log line. An optional field of the wrong type is treated
// as absent and does not refuse the document, while a `session_id` that is not a string does.
TEST(Dispatch, HandsEachValidDocumentOnAndRefusesTheRest) {
  // This event already carries its source and process 7, so the wait start cases take only the
  // session id and the project from the body. A `project` text wins over `cwd`, even when empty; a
  // `project` that is not text falls back to the last part of `cwd`.
  WaitStart start{"claude_code", std::nullopt, focus::ancestry::Lineage{7, {}}};
  // Worked numbers for the limits: the outer object counts as one level, so 63 brackets inside it
  // make 64 and pass, while 64 make 65 and are refused. A session id of 256 bytes passes and one
  // of 257 does not. In the mixed surrogate case the lone halves at both ends each become EF BF
  // BD, while the valid pair between them becomes the one character F0 9F 98 80.
  struct Case {
    HookEvent event;
    std::string body;
    std::string reply;
    std::string log;   // the one line expected, or empty for none
    std::string call;  // the one call expected, or empty for none
  } cases[] = {
      {WaitEnd{}, R"({"session_id":"s1"})", R"({"ok":true})", "", "wait_end s1"},
      {WaitEnd{}, R"({"session_id":""})", R"({"ok":true})", "", "wait_end "},
      {WaitEnd{}, "not json", R"({"error":"invalid json","ok":false})",
       "[zoplin][hook] malformed-json ([json.exception.parse_error.101] parse error at line 1, "
       "column 2: syntax error while parsing value - invalid literal; last read: 'no')",
       ""},
      {WaitEnd{}, "", R"({"error":"invalid json","ok":false})", "*malformed-json (", ""},
      {WaitEnd{}, "{}", R"({"error":"missing session_id","ok":false})",
       "[zoplin][hook] missing session_id", ""},
      {AgentBlocked{}, "[]", R"({"error":"missing session_id","ok":false})",
       "[zoplin][hook] missing session_id", ""},
      {WaitEnd{}, R"({"session_id":42})", R"({"error":"missing session_id","ok":false})",
       "[zoplin][hook] missing session_id", ""},
      {AgentBlocked{}, R"({"session_id":"s2","message":"Needs permission"})", R"({"ok":true})", "",
       "agent_blocked s2 message=<Needs permission>"},
      {AgentBlocked{}, R"({"session_id":"s2","message":5})", R"({"ok":true})", "",
       "agent_blocked s2 message=-"},
      {start, R"({"session_id":"s3","cwd":"/Users/me/code/app/"})", R"({"ok":true})", "",
       "wait_start s3 project=<app> ppid=7 tmux=- source=claude_code"},
      {start, R"({"session_id":"s3","cwd":"/"})", R"({"ok":true})", "",
       "wait_start s3 project=- ppid=7 tmux=- source=claude_code"},
      {start, R"({"session_id":"s3","cwd":"/x/app","project":""})", R"({"ok":true})", "",
       "wait_start s3 project=<> ppid=7 tmux=- source=claude_code"},
      {start, R"({"session_id":"s3","cwd":"/x/app","project":9})", R"({"ok":true})", "",
       "wait_start s3 project=<app> ppid=7 tmux=- source=claude_code"},
      // A lone surrogate (as JSON.stringify writes a cut emoji) costs one character, not the event.
      {WaitEnd{}, R"({"session_id":"s4","x":"\ud83d"})", R"({"ok":true})", "", "wait_end s4"},
      {WaitEnd{}, R"({"session_id":"s\udc00\ud83d\ude00\ud83d"})", R"({"ok":true})", "",
       "wait_end s\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {WaitEnd{}, R"({"session_id":"s\\ud83d"})", R"({"ok":true})", "", "wait_end s\\ud83d"},
      {WaitEnd{}, R"({"session_id":")" + std::string(256, 'i') + R"("})", R"({"ok":true})", "",
       "wait_end " + std::string(256, 'i')},
      {WaitEnd{}, R"({"session_id":")" + std::string(257, 'i') + R"("})",
       R"({"error":"session_id too long","ok":false})",
       "[zoplin][hook] session_id too long (257 bytes)", ""},
      // Nesting: 64 levels are read, one more is refused before any tree is built, and brackets
      // inside strings (an escaped quote included) are text.
      {WaitEnd{}, R"({"session_id":"d","x":)" + std::string(63, '[') + std::string(63, ']') + "}",
       R"({"ok":true})", "", "wait_end d"},
      {WaitEnd{}, R"({"session_id":"d","x":)" + std::string(64, '[') + std::string(64, ']') + "}",
       R"({"error":"invalid json","ok":false})",
       "[zoplin][hook] malformed-json (nested deeper than 64 levels)", ""},
      {WaitEnd{}, std::string(1 << 20, '['), R"({"error":"invalid json","ok":false})",
       "[zoplin][hook] malformed-json (nested deeper than 64 levels)", ""},
      {WaitEnd{}, R"({"session_id":"e","x":"\")" + std::string(100, '[') + R"(","y":"{{{"})",
       R"({"ok":true})", "", "wait_end e"},
  };
  for (const auto& c : cases) {
    // A new recorder and log capture for each case keep the calls and lines of one document from
    // counting toward the next.
    RecordingSessions sessions;
    LogCapture log;
    json reply = daemon::detail::dispatch(sessions, c.event, c.body);
    // Replies are compared as text, so the order of the keys and the absence of spaces are part of
    // what is checked.
    EXPECT_EQ(util::jsonx::dump(reply), c.reply) << c.body;
    auto lines = log.lines();
    if (c.log.empty()) {
      EXPECT_TRUE(lines.empty()) << c.body;
    } else if (c.log.front() == '*') {
      // A leading asterisk in `log` asks only that the rest of the text occurs somewhere in the
      // line, for messages whose parser wording is not pinned. The count is asserted first because
      // `lines[0]` must exist before it is read.
      ASSERT_EQ(lines.size(), 1u) << c.body;
      EXPECT_THAT(lines[0], ::testing::HasSubstr(c.log.substr(1))) << c.body;
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.log}) << c.body;
    }
    auto calls = sessions.calls();
    if (c.call.empty())
      EXPECT_TRUE(calls.empty()) << c.body;
    else
      EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.body;
  }
}

TEST(Dispatch, AMalformedBodyIsQuotedInTheLogAtMostTwoHundredBytes) {
  RecordingSessions sessions;
  LogCapture log;
  // As the string is never closed, the parser reads all 5000 characters as one token before it
  // fails, and its message would quote that whole token if nothing shortened it.
  std::string body = "{\"session_id\": \"" + std::string(5000, 'x');  // never closed
  daemon::detail::dispatch(sessions, WaitEnd{}, body);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("[zoplin][hook] malformed-json ("));
  // Counting the letter measures how much of the body got into the line. An x in the message's own
  // wording counts too, so the bound is never looser than 200 quoted characters.
  EXPECT_LE(std::count(lines[0].begin(), lines[0].end(), 'x'), 200);
}

// The name is matched without regard to case, but the port must be present and equal to the
// daemon's. The IPv6 loopback address is refused as well.
TEST(HealthHost, OnlyTheLoopbackNamesWithTheDaemonsPort) {
  struct Case {
    std::optional<std::string> host;
    bool ok;
  } cases[] = {
      {"127.0.0.1:4242", true},     {"localhost:4242", true},
      {"LocalHost:4242", true},     {"127.0.0.1:4243", false},
      {"127.0.0.1", false},         {"localhost", false},
      {"evil.example:4242", false}, {"127.0.0.1.evil:4242", false},
      {"x127.0.0.1:4242", false},   {"", false},
      {std::nullopt, false},        {"[::1]:4242", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.value_or("(none)"));
    http::Headers headers;
    // An absent host adds no header at all, while the empty one adds a header with no value; both
    // must be refused.
    if (c.host) headers.push_back({"Host", *c.host});
    EXPECT_EQ(daemon::detail::host_allowed(headers, 4242), c.ok);
  }
  // The table calls the rule directly; from here on the test goes through the router, to show that
  // the health route applies the rule with the port the router was given.
  auto router = daemon::routes::router(std::make_shared<RecordingSessions>(), kToken, 4242);
  const auto* health = router.find("GET", "/health", nullptr);
  ASSERT_NE(health, nullptr);
  http::ServerRequest req;
  req.headers = {{"Host", "rebound.example:4242"}};
  EXPECT_EQ(health->handler(req).body, R"({"error":"forbidden","ok":false})");
  req.headers = {{"Host", "127.0.0.1:4242"}};
  EXPECT_EQ(health->handler(req).body, test::health_body());
}

// A process id is an optional single plus followed by digits, up to 4294967295, the largest 32-bit
// value; one more, a sign alone or a space gives none. Zero is passed on. Only `remote` equal to 1
// drops the process and the tmux pane, so the value true leaves both in place. A pane needs its
// socket too, and the socket path is trimmed and must be absolute. An empty `source` stays empty;
// only a missing one becomes claude_code.
TEST(WaitStartQuery, ReadsProcessIdSourceRemoteAndTmux) {
  const std::string body = R"({"session_id":"s","cwd":"/home/me/proj"})";
  struct Case {
    http::Query query;
    std::string call;
  } cases[] = {
      {{{"ppid", "+42"}}, "wait_start s project=<proj> ppid=42 tmux=- source=claude_code"},
      {{{"ppid", "0"}}, "wait_start s project=<proj> ppid=0 tmux=- source=claude_code"},
      {{{"ppid", "4294967295"}},
       "wait_start s project=<proj> ppid=4294967295 tmux=- source=claude_code"},
      {{{"ppid", "-1"}}, "wait_start s project=<proj> ppid=- tmux=- source=claude_code"},
      {{{"ppid", "4294967296"}}, "wait_start s project=<proj> ppid=- tmux=- source=claude_code"},
      {{{"ppid", "12a"}}, "wait_start s project=<proj> ppid=- tmux=- source=claude_code"},
      {{{"ppid", ""}}, "wait_start s project=<proj> ppid=- tmux=- source=claude_code"},
      {{{"ppid", " 42"}}, "wait_start s project=<proj> ppid=- tmux=- source=claude_code"},
      {{{"ppid", "+"}}, "wait_start s project=<proj> ppid=- tmux=- source=claude_code"},
      {{{"ppid", "++4"}}, "wait_start s project=<proj> ppid=- tmux=- source=claude_code"},
      {{}, "wait_start s project=<proj> ppid=- tmux=- source=claude_code"},
      {{{"source", ""}}, "wait_start s project=<proj> ppid=- tmux=- source="},
      {{{"source", "codex"}}, "wait_start s project=<proj> ppid=- tmux=- source=codex"},
      {{{"remote", "1"},
        {"ppid", "77"},
        {"tmux_socket", "/tmp/tmux-501/default"},
        {"tmux_pane", "%3"}},
       "wait_start s project=<proj> ppid=- tmux=- source=claude_code"},
      {{{"remote", "true"},
        {"ppid", "77"},
        {"tmux_socket", "/tmp/tmux-501/default"},
        {"tmux_pane", "%3"}},
       "wait_start s project=<proj> ppid=77 tmux=/tmp/tmux-501/default|%3 source=claude_code"},
      {{{"tmux_pane", "%3"}}, "wait_start s project=<proj> ppid=- tmux=- source=claude_code"},
      {{{"tmux_socket", " /tmp/s "}, {"tmux_pane", "%12"}},
       "wait_start s project=<proj> ppid=- tmux=/tmp/s|%12 source=claude_code"},
      {{{"tmux_socket", "relative"}, {"tmux_pane", "%1"}},
       "wait_start s project=<proj> ppid=- tmux=- source=claude_code"},
  };
  for (const auto& c : cases) {
    RecordingSessions sessions;
    // Every case expects the ok reply, since an unreadable query value costs only its own field
    // and the wait start is still delivered.
    EXPECT_EQ(util::jsonx::dump(daemon::detail::wait_start(sessions, c.query, body)),
              R"({"ok":true})");
    EXPECT_EQ(sessions.calls(), std::vector<std::string>{c.call}) << c.call;
  }
}

// Unlike the wait start, an empty `source` counts as missing here and becomes codex. There is no
// body, so the project comes from the `cwd` in the query: trailing slashes are dropped, a relative
// path will do, and the root or an empty path gives no project.
TEST(AgentReadyQuery, DefaultsToCodexAndNamesTheProjectFromCwd) {
  struct Case {
    http::Query query;
    std::string call;
  } cases[] = {
      {{}, "agent_ready codex project=- ppid=-"},
      {{{"source", ""}}, "agent_ready codex project=- ppid=-"},
      {{{"source", "claude_code"}}, "agent_ready claude_code project=- ppid=-"},
      {{{"cwd", "/home/me/proj//"}, {"ppid", "+9"}}, "agent_ready codex project=<proj> ppid=9"},
      {{{"cwd", "proj"}}, "agent_ready codex project=<proj> ppid=-"},
      {{{"cwd", "/"}}, "agent_ready codex project=- ppid=-"},
      {{{"cwd", ""}}, "agent_ready codex project=- ppid=-"},
  };
  for (const auto& c : cases) {
    RecordingSessions sessions;
    EXPECT_EQ(util::jsonx::dump(daemon::detail::agent_ready(sessions, c.query)), R"({"ok":true})");
    EXPECT_EQ(sessions.calls(), std::vector<std::string>{c.call}) << c.call;
  }
}

// The process a hook names may end with the hook: the route reads its lineage when the request
// comes, for the wait start and the Codex notify alike.
TEST(ReportedProcess, TheRoutesTakeTheLineageWhileTheReporterRuns) {
  // The test names its own process, which is sure to be running while the routes look it up.
  const auto self = static_cast<std::uint32_t>(::getpid());
  const auto expected = focus::ancestry::record("/proc", self);
  // Without this check the comparison below could pass on two empty lineages and prove nothing
  // about the walk.
  ASSERT_FALSE(expected.links.empty());
  RecordingSessions sessions;
  const http::Query query{{"ppid", std::to_string(self)}};
  (void)daemon::detail::wait_start(sessions, query, R"({"session_id":"s"})");
  (void)daemon::detail::agent_ready(sessions, query);
  // The recorded call lines show only the process id, so the links are compared through
  // `lineages`, which holds one entry from each route in call order.
  EXPECT_EQ(sessions.lineages(), (std::vector{expected, expected}));

  // A readable number is kept even when no process has it, with empty links; only text that is not
  // a number gives no value at all.
  EXPECT_EQ(daemon::detail::reported_process("4294967295"),
            (focus::ancestry::Lineage{4294967295U, {}}));  // no such process: nothing to walk
  EXPECT_EQ(daemon::detail::reported_process("x"), std::nullopt);
}

// The health route is checked against the same `health_body` text, and refused requests carry the
// same forbidden body, so a change to either reply shows up in both tests.
TEST(Replies, FixedBodies) {
  EXPECT_EQ(util::jsonx::dump(daemon::detail::health()), test::health_body());
  EXPECT_EQ(util::jsonx::dump(daemon::detail::denied()), R"({"error":"forbidden","ok":false})");
}

}  // namespace
}  // namespace zoplin::test
