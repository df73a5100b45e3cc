// The updater: asks the service's manifest for a newer release, downloads its archive into the
// install root's staging directory, verifies it and puts it in place. One install at a time in
// the process, whoever asks (the background checker or the panel's command).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/app.hpp"
#include "updater/install.hpp"
#include "updater/manifest.hpp"
#include "updater/semver.hpp"
#include "util/result.hpp"

namespace zoplin::updater {

inline constexpr const char* kManifestPath = "/update/latest.json";
inline constexpr const char* kBusy = "an update is already being installed";

struct UpdaterConfig {
  std::string manifest_url;  // https only
  std::string public_key;    // Base64 of a minisign public-key file
  Version running;
  std::filesystem::path root;  // the per-user install root
  std::string running_dir;     // versions/<this> holds the running program: never removed
  std::vector<std::string> platform_keys = updater::platform_keys();
  std::string ca_file;  // trusted CA certificates instead of the system's (tests)
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds manifest_timeout{30'000};
  std::chrono::milliseconds download_timeout{30 * 60'000};
  std::chrono::seconds low_speed_time{60};  // below 1 KiB/s for this long: given up
  std::size_t max_manifest_bytes = std::size_t{64} * 1024;
  std::size_t max_archive_bytes = std::size_t{256} * 1024 * 1024;
  ExtractLimits extract_limits{};
  std::shared_ptr<FsSteps> steps = std::make_shared<FsSteps>();
};

// Replaces the built-in configuration for an App: a test makes one with its own key pair, server
// and install root.
struct ConfigOverride {
  UpdaterConfig config;
};

// Shared by every user of the updater in one App: the flag that cancels transfers at a shutdown.
struct UpdaterState {
  std::atomic<bool> cancel{false};
};

// Why a build configured without ZOPLIN_UPDATE_PUBLIC_KEY never updates itself.
inline constexpr const char* kNoKey = "this build has no update key";
// Trusted CA certificates for the update server instead of the system's (a private service, a
// test's), by file name.
inline constexpr const char* kCaFileEnv = "ZOPLIN_UPDATE_CA_FILE";

// The configuration of this build (the service's manifest address, the build's key, the running
// version and executable's install root), or the App's override. An error says why this run
// cannot update itself; it is what "[zoplin][update] disabled: {}" reports.
Result<UpdaterConfig> configure(App& app);

class Updater {
 public:
  Updater(UpdaterConfig config, std::shared_ptr<UpdaterState> state);

  // The release to install, or none: a 204, or a version that is no update of the running one or
  // of the one `current` names (Semantic Versioning precedence, build metadata ignored, no
  // pre-release for a release build), or the version last rolled back.
  Result<std::optional<Release>> check();
  // Downloads, verifies (signature, key id, trusted comment's version and platform) and
  // installs the release; kBusy when another install runs. Staging that dead runs left is
  // removed first; after an install that changed `current`, the versions older than the previous
  // one go (never the running one).
  Result<void> download_and_install(const Release& release);

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
  std::shared_ptr<UpdaterState> state_;
};

// An Updater for the App (its state made on first use), or why there is none.
Result<Updater> obtain(App& app);

}  // namespace zoplin::updater
