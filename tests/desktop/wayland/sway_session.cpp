// Starting and asking the headless sway session.
#include "desktop/wayland/sway_session.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

#include "support/test_env.hpp"
#include "util/process.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// nobody and nogroup on Debian.
constexpr uid_t kNobody = 65534;

// Polls `check` every 20 ms. The check comes before the clock, so it runs at least once even with
// a zero timeout, and a success on the last pass counts though the time is up.
bool wait_for(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!check()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The program run as nobody when the test runs as root, else as it is.
std::vector<std::string> as_session_user(std::vector<std::string> argv) {
  // The numbers given to setpriv are those of kNobody, which owns the session's files;
  // --clear-groups drops root's supplementary groups, which a change of user id alone would keep.
  if (::geteuid() != 0) return argv;
  std::vector<std::string> out{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

std::optional<util::json> swaymsg(const std::string& socket, std::vector<std::string> args) {
  // -s names this session's socket whatever SWAYSOCK says, and -r asks for raw JSON, which the
  // parser below needs.
  std::vector<std::string> argv{"swaymsg", "-s", socket, "-r"};
  argv.insert(argv.end(), args.begin(), args.end());
  util::RunOptions options;
  options.timeout = 5s;
  auto out = util::run_process(argv, options);
  if (!out) return std::nullopt;
  return util::jsonx::parse(out->out);
}

// Visits every node of the tree until `stop` answers true.
bool visit(const util::json& node, const std::function<bool(const util::json&)>& stop) {
  // tree() gives null when swaymsg fails; the walk then ends at once and the lookups answer
  // nothing.
  if (!node.is_object()) return false;
  if (stop(node)) return true;
  // sway keeps floating windows in a list apart from the tiled ones, so a walk of "nodes" alone
  // would miss them.
  for (const char* key : {"nodes", "floating_nodes"})
    if (node.contains(key))
      for (const auto& child : node[key])
        if (visit(child, stop)) return true;
  return false;
}

}  // namespace

std::vector<std::string> missing_wayland_tools() {
  std::vector<std::string> missing;
  // setpriv is asked for whoever runs the tests, though as_session_user uses it only under root.
  for (const char* tool :
       {"sway", "swaymsg", "Xwayland", "foot", "xterm", "wtype", "xhost", "setpriv"})
    if (!on_path(tool)) missing.push_back(tool);
  return missing;
}

SwaySession::SwaySession() {
  // Not under the test's private temporary root: nobody must reach the runtime directory.
  std::string pattern = (fs::temp_directory_path() / "zoplin-sway-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so `pattern` holds the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  runtime_dir_ = dir_ / "run";
  fs::create_directory(runtime_dir_);
  // A runtime directory is meant to be open to its owner alone, whatever the umask left on the new
  // folder.
  fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path config = dir_ / "config";
  const fs::path display_file = dir_ / "display";
  // The exec line is how the X display's number gets out: sway runs printenv with the DISPLAY it
  // set for its own XWayland, and the wait below reads the file.
  write_file(config,
             "xwayland enable\n"
             "output HEADLESS-1 resolution " +
                 std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                 " position 0 0\n"
                 "default_border none\n"
                 "exec printenv DISPLAY > " +
                 display_file.string() + "\n");
  if (::geteuid() == 0) {
    // XWayland, run by nobody, would make a missing X socket directory its own.
    if (fs::create_directories("/tmp/.X11-unix"))
      fs::permissions("/tmp/.X11-unix", fs::perms::all | fs::perms::sticky_bit,
                      fs::perm_options::replace);
    // mkdtemp made the directory for its owner alone, so sway as nobody could neither enter it nor
    // write the display file there unless it is handed over. This has to follow the writing of the
    // config, which must exist to change hands, and come before the start of sway.
    for (const auto& p : {dir_, runtime_dir_, config})
      if (::chown(p.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown failed");
  }
  // The outer session's display variables are removed so that sway and what it starts cannot pick
  // up the desktop the tests were launched from. The headless backend, the missing input devices
  // and the pixman software renderer let it run without a screen, a seat or a GPU.
  sway_ = Background(
      as_session_user({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SWAYSOCK",
                       "HOME=" + dir_.string(), "XDG_RUNTIME_DIR=" + runtime_dir_.string(),
                       "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                       "sway", "-c", config.string()}),
      -1, (dir_ / "sway.log").string());
  // The IPC socket, the Wayland socket and the display file turn up at different moments. Each
  // pass stores what it finds in the members, and the wait ends once all three are filled.
  const bool up = wait_for(
      [&] {
        for (const auto& entry : fs::directory_iterator(runtime_dir_)) {
          const std::string name = entry.path().filename().string();
          if (name.starts_with("sway-ipc.")) ipc_socket_ = entry.path().string();
          // libwayland puts a lock file beside its socket, for example wayland-1.lock next to
          // wayland-1; only the socket's name is a display.
          if (name.starts_with("wayland-") && !name.ends_with(".lock")) wayland_display_ = name;
        }
        // The shell creates the file before printenv fills it, so an empty read means another
        // pass. The newline is cut off because the text becomes the value of DISPLAY.
        if (fs::exists(display_file)) x_display_ = read_file(display_file);
        while (!x_display_.empty() && x_display_.back() == '\n') x_display_.pop_back();
        return !ipc_socket_.empty() && !wayland_display_.empty() && !x_display_.empty();
      },
      10s);
  if (!up) throw std::runtime_error("sway did not come up: " + read_file(dir_ / "sway.log"));
  if (::geteuid() == 0) {
    // XWayland lets only its own user in; the test's clients run as root.
    util::RunOptions options;
    options.timeout = 10s;
    // xhost itself has to run as nobody, since root is not yet let in and could not change the
    // access list.
    auto allowed = util::run_process(
        as_session_user({"env", "DISPLAY=" + x_display_, "xhost", "+si:localuser:root"}), options);
    if (!allowed || !allowed->success()) throw std::runtime_error("xhost failed on XWayland");
  }
}

SwaySession::~SwaySession() {
  // sway is stopped before its directory goes, so that it does not lose its sockets and log while
  // running. The error code keeps a failed removal from throwing out of the destructor.
  sway_.stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

util::json SwaySession::tree() const {
  return swaymsg(ipc_socket_, {"-t", "get_tree"}).value_or(util::json());
}

std::optional<std::uint32_t> SwaySession::focused_pid() const {
  std::optional<std::uint32_t> pid;
  visit(tree(), [&](const util::json& node) {
    if (node.value("focused", false) != true) return false;
    // Focus may rest on a node that is no window, such as an empty workspace; it has no pid and
    // the answer is then empty.
    if (node.contains("pid")) pid = node["pid"].get<std::uint32_t>();
    return true;
  });
  return pid;
}

std::optional<std::int64_t> SwaySession::window_of(std::uint32_t pid) const {
  std::optional<std::int64_t> id;
  visit(tree(), [&](const util::json& node) {
    if (!node.contains("pid") || node["pid"] != pid) return false;
    id = node["id"].get<std::int64_t>();
    return true;
  });
  return id;
}

bool SwaySession::command(const std::string& text) const {
  auto answer = swaymsg(ipc_socket_, {text});
  // The first result decides, so a text holding several commands is judged by its first one alone.
  return answer && answer->is_array() && !answer->empty() &&
         (*answer)[0].value("success", false) == true;
}

}  // namespace zoplin::test
