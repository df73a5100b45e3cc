// Asking the headless sway session.
#include "desktop/wayland/sway_ipc.hpp"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <vector>

#include "util/process.hpp"

namespace zoplin::test {
namespace {

using namespace std::chrono_literals;

// Questions and commands go to sway by running the swaymsg program against one socket and parsing
// the JSON it prints. The constructor finds that socket in the runtime directory and later calls
// name it outright, so they do not depend on SWAYSOCK in the environment. The lookups by focus and
// by process each fetch a fresh tree and walk it depth first, stopping at the first node that
// settles the question.
std::optional<util::json> swaymsg(const std::string& socket, std::vector<std::string> args) {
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
  // The null tree that stands for a failed swaymsg ends here, so the lookups then answer nothing.
  if (!node.is_object()) return false;
  if (stop(node)) return true;
  for (const char* key : {"nodes", "floating_nodes"})
    if (node.contains(key))
      for (const auto& child : node[key])
        if (visit(child, stop)) return true;
  return false;
}

}  // namespace

SwayIpc::SwayIpc(const std::filesystem::path& runtime_dir) {
  for (const auto& entry : std::filesystem::directory_iterator(runtime_dir))
    if (entry.path().filename().string().starts_with("sway-ipc.")) socket_ = entry.path().string();
  if (socket_.empty()) throw std::runtime_error("sway made no IPC socket");
}

util::json SwayIpc::tree() const {
  return swaymsg(socket_, {"-t", "get_tree"}).value_or(util::json());
}

std::optional<std::uint32_t> SwayIpc::focused_pid() const {
  std::optional<std::uint32_t> pid;
  visit(tree(), [&](const util::json& node) {
    if (node.value("focused", false) != true) return false;
    // A focused node without a pid, such as an empty workspace, still ends the walk, and the
    // answer stays empty.
    if (node.contains("pid")) pid = node["pid"].get<std::uint32_t>();
    return true;
  });
  return pid;
}

std::optional<std::int64_t> SwayIpc::window_of(std::uint32_t pid) const {
  std::optional<std::int64_t> id;
  visit(tree(), [&](const util::json& node) {
    if (!node.contains("pid") || node["pid"] != pid) return false;
    id = node["id"].get<std::int64_t>();
    return true;
  });
  return id;
}

bool SwayIpc::command(const std::string& text) const {
  auto answer = swaymsg(socket_, {text});
  // sway answers with an array holding one result per command in the text; only the first is
  // looked at, so pass one command at a time.
  return answer && answer->is_array() && !answer->empty() &&
         (*answer)[0].value("success", false) == true;
}

}  // namespace zoplin::test
