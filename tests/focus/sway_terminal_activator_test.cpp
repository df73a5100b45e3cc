// Raising through sway's IPC against a stand-in socket speaking the i3 framing: the window of a
// process found anywhere in the tree (tiled, floating, native or XWayland), focused by its
// container, the focus read back; a peer that fails, lies or hangs fails the call by its deadline.
// The real sway is the Wayland desktop tests'.
#include "focus/sway_terminal_activator.hpp"

#include <cstring>

#include <gmock/gmock.h>

#include "focus/sway_ipc.hpp"
#include "ipc_peer.hpp"
#include "util/json.hpp"

namespace zoplin::focus {
namespace {

using namespace std::chrono_literals;
using test::in;
using test::u32;
using ::testing::ElementsAre;

// Two outputs' worth of tree: a tiled foot (pid 40) inside a split, a floating xterm (pid 50) on
// another workspace, and the focus on the xterm unless told otherwise.
json tree(std::int64_t focused = 12) {
  auto view = [&](std::int64_t id, int pid, const char* shell) {
    return json{{"id", id},
                {"type", "con"},
                {"pid", pid},
                {"shell", shell},
                {"focused", id == focused},
                {"nodes", json::array()}};
  };
  json split{
      {"id", 9}, {"type", "con"}, {"focused", false}, {"nodes", {view(11, 40, "xdg_shell")}}};
  json ws1{{"id", 4}, {"type", "workspace"}, {"nodes", {split}}, {"floating_nodes", json::array()}};
  json ws2{{"id", 5},
           {"type", "workspace"},
           {"nodes", json::array()},
           {"floating_nodes", {view(12, 50, "xwayland")}}};
  json output{{"id", 3}, {"type", "output"}, {"nodes", {ws1, ws2}}};
  return json{{"id", 1}, {"type", "root"}, {"focused", false}, {"nodes", {output}}};
}

// A sway that answers GET_TREE with `tree` and RUN_COMMAND with `command_answer`, and moves the
// focus when a focus command names a container of the tree.
struct FakeSway {
  json state = tree();
  json command_answer = json::array({{{"success", true}}});
  test::IpcPeer peer{[this](int fd) { serve(fd); }};

  void serve(int fd) {
    const std::string header = test::IpcPeer::read_n(fd, 14);
    if (header.size() != 14) return;
    const std::uint32_t type = u32(header, 10);
    const std::string payload = test::IpcPeer::read_n(fd, u32(header, 6));
    peer.record(std::to_string(type) + " " + payload);
    std::string answer;
    if (type == 4) {
      answer = state.dump();
    } else {
      answer = command_answer.dump();
      std::int64_t id = 0;
      if (command_answer[0]["success"] == true &&
          std::sscanf(payload.c_str(), "[con_id=%ld] focus", &id) == 1)
        state = tree(id);
    }
    test::IpcPeer::write_all(fd, sway_ipc::frame(static_cast<sway_ipc::Message>(type), answer));
  }
};

std::vector<platform::Candidate> chain(std::vector<std::uint32_t> pids) {
  std::vector<platform::Candidate> out;
  for (auto pid : pids) out.push_back({pid, platform::WindowId{0x1400003}});
  return out;
}

TEST(SwayActivator, FindsFocusesAndConfirmsAWindowAnywhereInTheTree) {
  FakeSway sway;
  SwayTerminalActivator activator(sway.peer.path());
  EXPECT_EQ(activator.method(), "sway-ipc");
  struct Case {
    std::vector<std::uint32_t> chain;
    std::optional<platform::FoundWindow> found;
  };
  const Case cases[] = {
      {{40}, platform::FoundWindow{40, 11}},
      {{41, 50, 40}, platform::FoundWindow{50, 12}},  // the first of the chain that owns one
      {{41}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain.front());
    EXPECT_EQ(activator.first_window(chain(c.chain), in(3s)).value(), c.found);
  }
  EXPECT_FALSE(activator.is_active(11, in(3s)));
  EXPECT_TRUE(activator.activate(11, in(3s)));
  EXPECT_TRUE(activator.is_active(11, in(3s)));
  EXPECT_FALSE(activator.is_active(12, in(3s)));
  // One tree for each lookup, whatever the length of the chain.
  EXPECT_THAT(sway.peer.requests(),
              ElementsAre("4 ", "4 ", "4 ", "4 ", "0 [con_id=11] focus", "4 ", "4 "));
}

TEST(SwayActivator, ACommandSwayRefusesIsNotTaken) {
  FakeSway sway;
  sway.command_answer =
      json::array({{{"success", false}, {"parse_error", false}, {"error", "No matching node."}}});
  SwayTerminalActivator activator(sway.peer.path());
  test::LogCapture log;
  EXPECT_FALSE(activator.activate(77, in(3s)));
  EXPECT_TRUE(log.contains("[zoplin][focus] sway-ipc focus con_id=77: No matching node."));
}

TEST(SwayActivator, APeerThatFailsLiesOrHangsFailsEachCallInTime) {
  struct Case {
    const char* name;
    std::function<void(int)> serve;
  };
  const Case cases[] = {
      {"closes at once", [](int) {}},
      {"answers another protocol",
       [](int fd) { test::IpcPeer::write_all(fd, "HTTP/1.1 400\r\n\r\n"); }},
      {"answers another message",
       [](int fd) {
         test::IpcPeer::read_n(fd, 14);
         test::IpcPeer::write_all(fd, sway_ipc::frame(sway_ipc::Message::run_command, "[]"));
       }},
      {"announces an endless answer",
       [](int fd) {
         std::string header = sway_ipc::frame(sway_ipc::Message::get_tree, "");
         const std::uint32_t huge = 0xFFFFFFF0U;
         std::memcpy(header.data() + 6, &huge, sizeof huge);
         test::IpcPeer::write_all(fd, header);
       }},
      {"answers what is not JSON",
       [](int fd) {
         test::IpcPeer::read_n(fd, 14);
         test::IpcPeer::write_all(fd, sway_ipc::frame(sway_ipc::Message::get_tree, "{nope"));
       }},
      {"never answers", [](int fd) { test::IpcPeer::read_n(fd, 1 << 20); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::IpcPeer peer(c.serve);
    SwayTerminalActivator activator(peer.path());
    const auto deadline = in(300ms);
    EXPECT_FALSE(activator.first_window(chain({40}), deadline));
    EXPECT_FALSE(activator.is_active(11, deadline));
    // Past its deadline a call fails at once.
    EXPECT_LT(std::chrono::steady_clock::now() - deadline, 1s);
  }
  // No socket at all.
  SwayTerminalActivator nowhere("/nonexistent/sway-ipc.sock");
  EXPECT_FALSE(nowhere.activate(11, in(300ms)));
}

}  // namespace
}  // namespace zoplin::focus
