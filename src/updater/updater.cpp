// The update check, download, verification and install.
#include "updater/updater.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <sodium.h>

#include "context/build_config.hpp"
#include "generator/service.hpp"
#include "http/client.hpp"
#include "updater/layout.hpp"
#include "updater/minisign.hpp"
#include "updater/prune.hpp"
#include "updater/trial.hpp"
#include "util/log.hpp"
#include "util/system.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::updater {
namespace {

// One install at a time in the process.
std::mutex install_mutex;

std::string base64(std::string_view text) {
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string user_agent() { return fmt::format("zoplin-updater/{}", build::kVersion); }

Result<http::Client> client(const UpdaterConfig& config, std::chrono::milliseconds total,
                            std::size_t cap) {
  http::ClientOptions options;
  options.connect_timeout = config.connect_timeout;
  options.total_timeout = total;
  options.max_body_bytes = cap;
  options.low_speed_time = config.low_speed_time;
  options.low_speed_bytes = 1024;
  options.https_only = true;
  options.ca_file = config.ca_file;
  return http::Client::create(options);
}

// Streams the archive into a new file of the staging directory and answers it open.
Result<util::UniqueFd> download(const UpdaterConfig& config, const UpdaterState& state,
                                const Release& release, const Staging& staging) {
  const auto path = staging.path() / "archive.tar.gz";
  util::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd)
    return Err{fmt::format("could not create {}: {}", path.string(),
                           std::generic_category().message(errno))};
  TRY_ASSIGN(auto http, client(config, config.download_timeout, config.max_archive_bytes));
  http::Request request;
  request.url = release.url;
  request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent()}};
  request.follow_redirects = true;
  request.cancel = &state.cancel;
  request.body_sink = [&fd](std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  TRY_ASSIGN(auto response, http.send(request));
  if (response.status < 200 || response.status > 299)
    return Err{
        fmt::format("Download request failed with status: {}", http::status_text(response.status))};
  return fd;
}

}  // namespace

Result<UpdaterConfig> configure(App& app) {
  if (auto over = app.try_state<ConfigOverride>()) return over->config;
  if (*build::kUpdatePublicKey == '\0') return Err{kNoKey};
  UpdaterConfig config;
  TRY_ASSIGN(auto service, generator::ServiceConfig::load());
  config.manifest_url = service.url(kManifestPath);
  if (!config.manifest_url.starts_with("https://"))
    return Err{fmt::format("the update address is not https: {}", config.manifest_url)};
  config.public_key = base64(build::kUpdatePublicKey);
  config.ca_file = util::env_var(kCaFileEnv).value_or("");
  auto running = parse_version(build::kVersion);
  if (!running) return Err{fmt::format("the running version {} is no version", build::kVersion)};
  config.running = std::move(*running);
  TRY_ASSIGN(auto exe, layout::running_executable());
  TRY_ASSIGN(config.root, layout::updatable_root(exe));
  config.running_dir = exe.parent_path().parent_path().filename().string();
  return config;
}

Updater::Updater(UpdaterConfig config, std::shared_ptr<UpdaterState> state)
    : config_(std::move(config)), state_(std::move(state)) {}

Result<std::optional<Release>> Updater::check() {
  TRY_ASSIGN(auto http, client(config_, config_.manifest_timeout, config_.max_manifest_bytes));
  http::Request request;
  request.url = config_.manifest_url;
  request.headers = {{"Accept", "application/json"}, {"User-Agent", user_agent()}};
  request.follow_redirects = true;
  request.cancel = &state_->cancel;
  TRY_ASSIGN(auto response, http.send(request));
  if (response.status == 204) return std::optional<Release>{};
  if (response.status < 200 || response.status > 299)
    return Err{"Could not fetch a valid release JSON from the remote"};
  TRY_ASSIGN(auto release, parse_manifest(response.body, config_.platform_keys));
  if (!is_update(release.version, config_.running)) return std::optional<Release>{};
  // An installed update waiting for its restart is what an offer must beat as well: an older
  // one, however well signed, would roll the install back.
  if (auto current = current_version_dir(config_.root)) {
    auto installed = parse_version(*current);
    if (installed && !is_update(release.version, *installed)) return std::optional<Release>{};
  }
  // A version that failed its first starts here is not tried again; a newer one is.
  auto state = trial::read(config_.root);
  if (state && !state->on_trial() && state->version == release.version.text())
    return std::optional<Release>{};
  return std::optional<Release>(std::move(release));
}

Result<void> Updater::download_and_install(const Release& release) {
  std::unique_lock lock(install_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return Err{kBusy};
  // The signature, the key and the key id the signature names are read before anything is
  // fetched: a bad one, or one made with another key, costs no download.
  TRY_ASSIGN(auto key, minisign::decode_public_key(config_.public_key));
  TRY_ASSIGN(auto signature, minisign::decode_signature(release.signature));
  TRY(minisign::check_key_id(key, signature));
  remove_stale_staging(config_.root, *config_.steps);
  const auto previous = current_version_dir(config_.root);
  TRY_ASSIGN(auto staging, Staging::create(config_.root));
  TRY_ASSIGN(auto fd, download(config_, *state_, release, staging));
  // Verified and unpacked from the same open file in a directory only this user can enter.
  TRY_ASSIGN(auto comment, minisign::verify_file(key, signature, fd.get()));
  TRY(check_trusted_comment(comment, release));
  const std::string version = release.version.text();
  TRY(install_archive(config_.root, staging, fd.get(), version, *config_.steps,
                      config_.extract_limits));
  // The previous version stays for a rollback; a reinstall of the current one changed nothing.
  if (previous && *previous != version)
    prune_versions(config_.root, *previous, config_.running_dir, *config_.steps);
  return ok();
}

Result<Updater> obtain(App& app) {
  TRY_ASSIGN(auto config, configure(app));
  return Updater(std::move(config), app.state<UpdaterState>());
}

}  // namespace zoplin::updater
