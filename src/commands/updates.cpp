// The version check and the install command.
#include "commands/updates.hpp"

#include "context/build_config.hpp"
#include "generator/service.hpp"
#include "http/client.hpp"
#include "runtime/runtime.hpp"
#include "updater/layout.hpp"
#include "updater/restart.hpp"
#include "updater/semver.hpp"
#include "updater/updater.hpp"
#include "util/log.hpp"
#include "util/system.hpp"

namespace zoplin::commands {
namespace {

// Checks the service for a newer release and installs one on request. The check fills an
// UpdateCheck step by step and returns it as it stands at the first failure; the install asks the
// updater afresh and takes nothing from an earlier check. Both block, so their handlers move them
// to the blocking pool and reply from there.
constexpr std::chrono::milliseconds kVersionTimeout{5000};
constexpr std::size_t kMaxVersionBody = std::size_t{64} * 1024;
constexpr std::size_t kMaxVersionText = 64;

ordered_json nullable(const std::optional<std::string>& s) {
  return s ? ordered_json(*s) : ordered_json(nullptr);
}

// Installs the newest release and restarts into it; the reply is answered only on failure.
void install_newest(App& app, const platform::Reply& reply) {
  auto updater = updater::obtain(app);
  if (!updater) return reply(Err{updater.error()});
  auto release = updater->check();
  // Two levels are tested: a failed check carries its own error, while a successful check with no
  // release inside means there is nothing to install.
  if (!release) return reply(Err{release.error()});
  if (!*release) return reply(Err{"already up to date"});
  // A failed install returns before the restart, so the running program carries on.
  if (auto r = updater->download_and_install(**release); !r)
    return reply(std::move(r).take_error());
  util::log::infof("update", "{} installed - restarting", (*release)->version.text());
  updater::restart(app, updater::layout::launcher(updater->config().root),
                   [reply](const std::string& why) { reply(Err{why}); });
}

}  // namespace

ordered_json UpdateCheck::to_json() const {
  return ordered_json{{"current", current},
                      {"latest", nullable(latest)},
                      {"update_available", update_available},
                      {"checked", checked},
                      {"download_url", nullable(download_url)}};
}

// Early returns leave `checked` false and fill only `current`, which lets the page tell a failed
// check from one that found nothing newer.
UpdateCheck check_version(std::string_view current) {
  UpdateCheck out;
  out.current = std::string(current);
  auto service = generator::ServiceConfig::load();
  if (!service) return out;
  http::ClientOptions options;
  options.connect_timeout = kVersionTimeout;
  options.total_timeout = kVersionTimeout;
  options.max_body_bytes = kMaxVersionBody;
  // The same trust as the updater's, which asks the same service.
  options.ca_file = util::env_var(updater::kCaFileEnv).value_or("");
  auto client = http::Client::create(options);
  if (!client) return out;
  auto response = client->get(service->url("/version"));
  // A 204 passes this test but stops at the parse below, as its body is empty; a 304 stops here.
  if (!response || response->status < 200 || response->status > 299) return out;
  auto body = util::jsonx::parse(response->body);
  if (!body || !body->is_object()) return out;
  auto version = body->find("version");
  // The type is tested before get_ref reads the text. A version of 64 bytes is accepted, one of 65
  // leaves the check unfinished.
  if (version == body->end() || !version->is_string() ||
      version->get_ref<const std::string&>().size() > kMaxVersionText)
    return out;
  // From here the check counts as done: a missing or non-text `url` only leaves `download_url`
  // null.
  out.checked = true;
  out.latest = version->get<std::string>();
  if (auto url = body->find("url"); url != body->end() && url->is_string())
    out.download_url = url->get<std::string>();
  auto latest = updater::parse_version(*out.latest);
  auto running = updater::parse_version(current);
  // If either version cannot be parsed, no update is offered, though `latest` still shows the
  // service's text.
  out.update_available = latest && running && updater::is_update(*latest, *running);
  return out;
}

void register_update_commands(Dispatcher& dispatcher) {
  dispatcher.add("check_for_updates", [](App& app, const json&, const platform::Reply& reply) {
    // `reply` is captured by value because the handler returns without waiting for the task.
    app.runtime().spawn_blocking("check_for_updates",
                                 [reply] { reply(check_version(build::kVersion).to_json()); });
  });
  dispatcher.add("install_update", [](App& app, const json&, const platform::Reply& reply) {
    // The task holds the App by reference, so the App must stay alive until the install ends.
    app.runtime().spawn_blocking("install_update", [&app, reply] { install_newest(app, reply); });
  });
}

}  // namespace zoplin::commands
