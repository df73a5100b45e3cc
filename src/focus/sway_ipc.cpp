// i3-ipc framing over a local socket, and walks over sway's layout tree.
#include "focus/sway_ipc.hpp"

#include <array>
#include <cstring>
#include <functional>

#include "platform/linux/local_socket.hpp"

namespace zoplin::focus::sway_ipc {
namespace {

constexpr std::string_view kMagic = "i3-ipc";
// 6 bytes of magic and two 4-byte numbers make 14: the length sits at offset 6 and the type at
// offset 10, which is where call reads them.
constexpr std::size_t kHeader = kMagic.size() + 2 * sizeof(std::uint32_t);
// A tree of thousands of windows stays far below this; past it the peer is not sway.
constexpr std::uint32_t kMaxAnswer = 16U << 20U;
// Deeper than any layout of splits; bounds the walk over a tree from another program.
constexpr int kMaxDepth = 64;

void put(std::string& out, std::uint32_t value) {
  // Copying the value's bytes keeps the host's order, as the protocol wants; on a little-endian
  // machine 4 goes out as 04 00 00 00.
  std::array<char, sizeof value> bytes{};
  std::memcpy(bytes.data(), &value, sizeof value);
  out.append(bytes.data(), bytes.size());
}

std::uint32_t get(std::string_view in, std::size_t at) {
  std::uint32_t value = 0;
  // memcpy because offsets 6 and 10 need not be aligned for a 32-bit read. There is no bounds
  // check: the caller must have at + 4 bytes in `in`.
  std::memcpy(&value, in.data() + at, sizeof value);
  return value;
}

// Visits the node and every node below it (tiled and floating), depth first, until `stop`.
bool visit(const util::json& node, const std::function<bool(const util::json&)>& stop,
           int depth = 0) {
  // The root is at depth 0, so nodes down to depth 64 are visited and anything below is passed
  // over without an error.
  if (!node.is_object() || depth > kMaxDepth) return false;
  if (stop(node)) return true;
  // Tiled children come before floating ones, which settles which window is first when a process
  // owns several.
  for (const char* key : {"nodes", "floating_nodes"}) {
    auto it = node.find(key);
    if (it == node.end() || !it->is_array()) continue;
    for (const auto& child : *it)
      if (visit(child, stop, depth + 1)) return true;
  }
  return false;
}

std::optional<std::int64_t> id_of(const util::json& node) {
  auto it = node.find("id");
  if (it == node.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

}  // namespace

std::string frame(Message type, std::string_view payload) {
  std::string out(kMagic);
  // The length counts the payload alone: a payload of 3 bytes gives a message of 17 bytes with 3
  // in this field.
  put(out, static_cast<std::uint32_t>(payload.size()));
  put(out, static_cast<std::uint32_t>(type));
  out.append(payload);
  return out;
}

Result<std::string> call(const std::string& path, Message type, std::string_view payload,
                         std::chrono::steady_clock::time_point deadline) {
  // The deadline is given once, at connect; the send and both reads below take none of their own.
  TRY_ASSIGN(auto socket, platform::linux::LocalSocket::connect(path, deadline));
  TRY(socket.send_all(frame(type, payload)));
  TRY_ASSIGN(std::string header, socket.read_exact(kHeader));
  if (std::string_view(header).substr(0, kMagic.size()) != kMagic)
    return Err{"not an i3-ipc answer"};
  const std::uint32_t length = get(header, kMagic.size());
  if (get(header, kMagic.size() + sizeof length) != static_cast<std::uint32_t>(type))
    return Err{"answer to another message"};
  // Checked before the read, so a wild length from the peer is never asked for. Exactly 16 MiB
  // (16777216 bytes) still passes.
  if (length > kMaxAnswer) return Err{"answer too long"};
  return socket.read_exact(length);
}

std::optional<std::int64_t> window_of_pid(const util::json& tree, std::uint32_t pid) {
  std::optional<std::int64_t> found;
  visit(tree, [&](const util::json& node) {
    auto it = node.find("pid");
    // The pid widens to 64 bits for the comparison, so a negative number in the tree cannot match
    // it.
    if (it == node.end() || !it->is_number_integer() || it->get<std::int64_t>() != pid)
      return false;
    found = id_of(node);
    // A matching node without an integer id does not end the walk; a later node of the same
    // process may still supply one.
    return found.has_value();
  });
  return found;
}

std::optional<std::int64_t> focused(const util::json& tree) {
  std::optional<std::int64_t> found;
  visit(tree, [&](const util::json& node) {
    auto it = node.find("focused");
    // A "focused" that is missing or not the boolean true counts as not focused.
    if (it == node.end() || *it != true) return false;
    found = id_of(node);
    // Unlike window_of_pid, this stops at the first focused node even when it has no usable id,
    // and the result is then empty.
    return true;
  });
  return found;
}

std::optional<std::string> command_failure(const util::json& answer) {
  // An empty array is a failure too, since it confirms no command.
  if (!answer.is_array() || answer.empty()) return "not a command answer";
  for (const auto& result : answer) {
    if (result.is_object() && result.value("success", false) == true) continue;
    if (result.is_object()) {
      auto error = result.find("error");
      if (error != result.end() && error->is_string()) return error->get<std::string>();
    }
    // Reached when an entry that did not succeed is no object or carries no error text. The first
    // such entry decides; later ones are not read.
    return "failed";
  }
  return std::nullopt;
}

}  // namespace zoplin::focus::sway_ipc
