// The trial state file.
#include "updater/trial.hpp"

#include <fmt/format.h>

#include "updater/prune.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace zoplin::updater::trial {
namespace {

constexpr std::size_t kMaxStateBytes = std::size_t{16} * 1024;

// The failure key is written only when set; its absence is what makes a state read back as on
// trial.
Result<void> write(const fs::path& root, const State& state) {
  json doc = {{"version", state.version}, {"replaced", state.replaced}, {"starts", state.starts}};
  if (state.failure) doc["failure"] = *state.failure;
  return util::files::write_atomic(state_file(root), doc.dump() + "\n", 0600);
}

std::string failure_text(const State& state) {
  return fmt::format("{} rolled back to {}: {}", state.version, state.replaced,
                     state.failure.value_or(""));
}

}  // namespace

fs::path state_file(const fs::path& root) { return root / "update-state.json"; }

std::optional<State> read(const fs::path& root) {
  auto text = util::files::read_if_exists(state_file(root), kMaxStateBytes);
  // The outer result is empty when the read failed, the inner one when there is no file; both
  // count as no state.
  if (!text || !*text) return std::nullopt;
  auto doc = util::jsonx::parse(**text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto string_at = [&](const char* key) -> std::optional<std::string> {
    auto it = doc->find(key);
    if (it == doc->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto version = string_at("version");
  auto replaced = string_at("replaced");
  auto starts = doc->find("starts");
  if (!version || !replaced || starts == doc->end() || !starts->is_number_integer())
    return std::nullopt;
  // A missing or non-string failure does not reject the document: the state then reads as on
  // trial.
  return State{*version, *replaced, starts->get<int>(), string_at("failure")};
}

// Overwrites whatever state was there, so a failure kept from an earlier rollback is gone once a
// new trial begins.
Result<void> begin(const fs::path& root, const std::string& version, const std::string& replaced) {
  return write(root, State{version, replaced, 0, std::nullopt});
}

Start note_start(const fs::path& root, const std::string& version) {
  auto state = read(root);
  if (!state || !state->on_trial() || state->version != version ||
      current_version_dir(root) != version)
    return Start::normal;
  // Tested before counting: with a limit of 2, the first two starts find 0 and 1 and are counted,
  // and the third finds 2 and gets roll_back with nothing written.
  if (state->starts >= kMaxFailedStarts) return Start::roll_back;
  ++state->starts;
  // Unrecorded, this start does not count: the next one may try once more.
  if (auto r = write(root, *state); !r)
    util::log::infof("update", "start of {} not recorded: {}", version, r.error());
  return Start::counted;
}

void confirm(const fs::path& root, const std::string& version) {
  auto state = read(root);
  // A state that holds a failure stays on disk, since last_failure and the update check still read
  // it.
  if (!state || !state->on_trial() || state->version != version) return;
  std::error_code ec;
  fs::remove(state_file(root), ec);
  if (ec)
    util::log::infof("update", "could not remove {}: {}", state_file(root).string(), ec.message());
  util::log::infof("update", "{} is up", version);
}

Result<void> roll_back(const fs::path& root, const State& state, const std::string& why,
                       FsSteps& steps) {
  // The caller read the state earlier; if `current` has moved since, switching would undo that
  // later change.
  if (current_version_dir(root) != state.version)
    return Err{fmt::format("current no longer names {}", state.version)};
  // Switched before the failure is recorded: if this fails, the state stays on trial and a later
  // start can ask for the rollback again.
  TRY(switch_current(root, state.replaced, steps));
  State failed = state;
  failed.failure = why;
  util::log::infof("update", "{}", failure_text(failed));
  if (auto r = write(root, failed); !r)
    util::log::infof("update", "the rollback is not recorded: {}", r.error());
  return ok();
}

std::optional<std::string> last_failure(const fs::path& root) {
  auto state = read(root);
  if (!state || state->on_trial()) return std::nullopt;
  return failure_text(*state);
}

}  // namespace zoplin::updater::trial
