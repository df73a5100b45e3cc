// get_health, get_diagnostics and the remote set-up command.
#include "commands/health.hpp"

#include <fmt/format.h>

#include "commands/dispatcher.hpp"
#include "commands/remote_setup.hpp"
#include "context/build_config.hpp"
#include "daemon/server.hpp"
#include "db/db.hpp"
#include "hooks/claude.hpp"
#include "hooks/scripts.hpp"
#include "updater/trial.hpp"
#include "updater/updater.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/unicode.hpp"

namespace zoplin::commands {
namespace {

// The diagnostics report: the newest event of a name and the newest failure's detail, any kind.
constexpr const char* kLatestEvent =
    "SELECT created_at FROM buffer_events WHERE event = ?1 ORDER BY created_at DESC LIMIT 1";
constexpr const char* kLatestAnyFailDetail =
    "SELECT detail FROM buffer_events WHERE event='refill_fail' ORDER BY created_at DESC LIMIT 1";
// The kind whose newest failure is the newest of all kinds still failing: a kind fails from its
// newest refill_fail until a refill_ok of the same kind at a later time. A success of one kind
// does not hide another kind's failure.
constexpr const char* kFailingKind = R"sql(
SELECT f.usecase FROM (
  SELECT usecase, MAX(created_at) AS at FROM buffer_events WHERE event = 'refill_fail'
  GROUP BY usecase) f
WHERE f.at > COALESCE((SELECT MAX(created_at) FROM buffer_events o
                       WHERE o.event = 'refill_ok' AND o.usecase = f.usecase), '')
ORDER BY f.at DESC LIMIT 1)sql";
constexpr const char* kLatestOk =
    "SELECT created_at FROM buffer_events WHERE event = 'refill_ok' AND usecase = ?1 "
    "ORDER BY created_at DESC LIMIT 1";
constexpr const char* kLatestFailDetail =
    "SELECT detail FROM buffer_events WHERE event = 'refill_fail' AND usecase = ?1 "
    "ORDER BY created_at DESC LIMIT 1";
constexpr const char* kWaits = "SELECT COUNT(*) FROM waits";
constexpr std::size_t kOsReleaseCap = std::size_t{64} * 1024;

// The time texts share one fixed RFC 3339 format, so byte order is time order.
// The cause of the latest failure in words: the `error` text of its detail, or the detail as
// stored when it holds none.
std::optional<std::string> failure_cause(db::Conn& conn, const std::string& kind) {
  auto detail = db::read_text(conn, kLatestFailDetail, kind);
  if (!detail) return std::nullopt;
  auto parsed = util::jsonx::parse(*detail);
  if (parsed && parsed->is_object()) {
    auto error = parsed->find("error");
    if (error != parsed->end() && error->is_string() &&
        !error->get_ref<const std::string&>().empty())
      return error->get<std::string>();
  }
  return detail;
}

std::optional<std::string> generation_error(db::Conn& conn) {
  auto kind = db::read_text(conn, kFailingKind);
  if (!kind) return std::nullopt;
  auto cause = failure_cause(conn, *kind);
  if (!cause && !db::read_text(conn, kLatestOk, *kind)) return "generation has not succeeded yet";
  return cause;
}

// A value of os-release: double or single quotes removed, backslash escapes undone.
std::string unquote(std::string_view value) {
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
      value.back() != value.front())
    return std::string(value);
  const char quote = value.front();
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
    out.push_back(value[i]);
  }
  return out;
}

std::string or_dash(const std::optional<std::string>& text) { return text ? *text : "-"; }

}  // namespace

void to_json(ordered_json& out, const HealthStatus& status) {
  auto opt = [](const std::optional<std::string>& s) { return s ? ordered_json(*s) : nullptr; };
  out = ordered_json{{"daemon_error", opt(status.daemon_error)},
                     {"generation_error", opt(status.generation_error)},
                     {"hook_error", opt(status.hook_error)},
                     {"update_error", opt(status.update_error)},
                     {"no_sessions_yet", status.no_sessions_yet}};
}

std::vector<std::filesystem::path> os_release_files() {
  return {"/etc/os-release", "/usr/lib/os-release"};
}

std::string os_pretty_name(const std::vector<std::filesystem::path>& files) {
  constexpr std::string_view key = "PRETTY_NAME=";
  for (const auto& file : files) {
    auto text = util::files::read_all(file, kOsReleaseCap);
    if (!text) continue;
    std::string_view rest = *text;
    while (!rest.empty()) {
      auto nl = rest.find('\n');
      std::string_view line = util::text::trim_unicode(rest.substr(0, nl));
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (!line.starts_with(key)) continue;
      std::string name = unquote(line.substr(key.size()));
      if (!name.empty()) return name;
    }
  }
  return "Linux";
}

HealthStatus get_health(App& app) {
  HealthStatus health;
  auto conn = app.db().conn();
  health.generation_error = generation_error(*conn);
  auto waits = db::read_int(*conn, kWaits);
  health.daemon_error = daemon::daemon_error();
  health.hook_error = hooks::last_error();
  health.no_sessions_yet = (!waits || *waits == 0) && hooks::claude_installed(app);
  // A run that cannot update itself has no trial either.
  if (auto config = updater::configure(app))
    health.update_error = updater::trial::last_failure(config->root);
  return health;
}

std::string get_diagnostics(App& app, const std::vector<std::filesystem::path>& os_release) {
  const HealthStatus health = get_health(app);
  const bool hooks_installed = hooks::claude_installed(app);
  std::int64_t waits = 0;
  std::int64_t ready = 0;
  std::optional<std::string> last_ok, last_fail, fail_detail;
  {
    auto conn = app.db().conn();
    waits = db::read_int(*conn, kWaits).value_or(0);
    ready = db::read_int(*conn, "SELECT COUNT(*) FROM cards WHERE state='ready'").value_or(0);
    last_ok = db::read_text(*conn, kLatestEvent, "refill_ok");
    last_fail = db::read_text(*conn, kLatestEvent, "refill_fail");
    fail_detail = db::read_text(*conn, kLatestAnyFailDetail);
  }
  auto report = fmt::format(
      "Zoplin {}\nOS: {}\n\nhooks installed: {}\nwaits recorded: {}\ncards ready: {}\n"
      "last refill ok:   {}\nlast refill fail: {}\nfail detail: {}\n\ndaemon error: {}\n"
      "hook error: {}\nno sessions yet: {}",
      build::kVersion, os_pretty_name(os_release), hooks_installed, waits, ready, or_dash(last_ok),
      or_dash(last_fail), or_dash(fail_detail), or_dash(health.daemon_error),
      or_dash(health.hook_error), health.no_sessions_yet);
  // What the health view shows of an update that did not start, only when there is one.
  if (health.update_error) report += fmt::format("\nupdate error: {}", *health.update_error);
  return report;
}

void register_health_commands(Dispatcher& d) {
  d.on_main<NoArgs>("get_health",
                    [](App& app, const NoArgs&) { return Answer(ordered_json(get_health(app))); });
  d.on_main<NoArgs>("get_diagnostics", [](App& app, const NoArgs&) {
    return Answer(ordered_json(get_diagnostics(app)));
  });
  d.on_main<NoArgs>("get_remote_setup", [](App& app, const NoArgs&) -> Answer {
    TRY_ASSIGN(std::string text, get_remote_setup(app));
    return ordered_json(std::move(text));
  });
}

}  // namespace zoplin::commands
