// The first starts of a newly installed version, kept in <root>/update-state.json so that a
// version that never comes up is undone: the install records the trial, each start of that
// version counts itself, the run that is up (daemon listening, pages ready) ends the trial, and a
// version that failed its first two starts is rolled back to the one it replaced, the reason kept
// for the health view.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "updater/install.hpp"
#include "util/result.hpp"

namespace zoplin::updater::trial {

namespace fs = std::filesystem;

inline constexpr int kMaxFailedStarts = 2;

struct State {
  std::string version;                 // the version on trial, or the one rolled back
  std::string replaced;                // the version it replaced
  int starts = 0;                      // starts of `version` so far
  std::optional<std::string> failure;  // set once rolled back: why
  bool on_trial() const { return !failure; }
};

fs::path state_file(const fs::path& root);

// The state, or nothing when there is none or it cannot be read.
std::optional<State> read(const fs::path& root);

// Records a trial of `version`, which replaces `replaced`, with no start yet.
Result<void> begin(const fs::path& root, const std::string& version, const std::string& replaced);

// What a start of `version` must do.
enum class Start {
  normal,     // no trial of this version: nothing recorded
  counted,    // a trial start, now counted
  roll_back,  // the trial's starts are used up: roll back before going on
};
// Counts a start of `version` while it is on trial and is what `current` names.
Start note_start(const fs::path& root, const std::string& version);

// Ends the trial of `version`: its run is up. Logs "[zoplin][update] {version} is up".
void confirm(const fs::path& root, const std::string& version);

// Points `current` back at the replaced version and keeps the failure (why) in the state; logs
// "[zoplin][update] {version} rolled back to {replaced}: {why}". Does nothing but answer an error
// when `current` no longer names the version on trial.
Result<void> roll_back(const fs::path& root, const State& state, const std::string& why,
                       FsSteps& steps);

// The text of the last rollback, for the health view: "{version} rolled back to {replaced}: {why}".
std::optional<std::string> last_failure(const fs::path& root);

}  // namespace zoplin::updater::trial
