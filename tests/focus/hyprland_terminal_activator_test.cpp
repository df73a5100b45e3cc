// Raising through Hyprland's request socket against a stand-in that answers one request per
// connection as Hyprland does; and where the socket is looked for.
#include "focus/hyprland_terminal_activator.hpp"

#include <gmock/gmock.h>

#include "ipc_peer.hpp"
#include "util/json.hpp"

namespace zoplin::focus {
namespace {

using namespace std::chrono_literals;
using test::in;
using ::testing::ElementsAre;

struct FakeHyprland {
  std::string active = "0x5600aa";
  std::string dispatch_answer = "ok";
  // Declared last, so the strings that serve uses are built before the peer and outlive it.
  test::IpcPeer peer{[this](int fd) { serve(fd); }};

  void serve(int fd) {
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    const std::string request(buffer, static_cast<std::size_t>(n));
    // Recorded before the answer goes out, so a request is already on the list when the activator
    // gets its reply.
    peer.record(request);
    std::string answer;
    if (request == "j/clients") {
      // Process 50 has two entries, the first with an address that is no number, which makes the
      // activator go on to the second.
      answer = json::array({{{"address", "0x5600aa"}, {"pid", 40}, {"class", "foot"}},
                            {{"address", "bad"}, {"pid", 50}},
                            {{"address", "0x5600cc"}, {"pid", 50}, {"class", "xterm"}}})
                   .dump();
    } else if (request == "j/activewindow") {
      answer = json{{"address", active}}.dump();
    } else if (request.starts_with("dispatch focuswindow address:")) {
      answer = dispatch_answer;
      // What follows the first colon is the address: "dispatch focuswindow address:0x5600cc" makes
      // 0x5600cc the active window.
      if (answer == "ok") active = request.substr(request.find(':') + 1);
    } else {
      answer = "unknown request";
    }
    test::IpcPeer::write_all(fd, answer);
  }
};

std::optional<platform::FoundWindow> first(HyprlandTerminalActivator& activator,
                                           std::vector<std::uint32_t> pids) {
  std::vector<platform::Candidate> chain;
  // The candidates carry no window hint, so a match can come only from the pid.
  for (auto pid : pids) chain.push_back({pid, std::nullopt});
  return activator.first_window(chain, in(3s)).value();
}

TEST(HyprlandActivator, FindsFocusesAndConfirmsAClientByItsProcess) {
  FakeHyprland hyprland;
  HyprlandTerminalActivator activator(hyprland.peer.path());
  EXPECT_EQ(activator.method(), "hyprland-ipc");
  EXPECT_EQ(first(activator, {40}), (platform::FoundWindow{40, 0x5600aa}));
  // A client whose address does not read is passed over for the next one of the process; the
  // first process of the chain that owns one is taken.
  EXPECT_EQ(first(activator, {60, 50, 40}), (platform::FoundWindow{50, 0x5600cc}));
  // No client belongs to process 60; that is a successful search that found nothing, unlike the
  // failed one of the silent peer below.
  EXPECT_EQ(first(activator, {60}), std::nullopt);
  EXPECT_FALSE(activator.is_active(0x5600cc, in(3s)));
  EXPECT_TRUE(activator.activate(0x5600cc, in(3s)));
  EXPECT_TRUE(activator.is_active(0x5600cc, in(3s)));
  // Three searches gave three "j/clients" requests: the client list is asked for anew each time
  // and not kept. Confirming a window is a request of its own, sent before and after the dispatch.
  EXPECT_THAT(hyprland.peer.requests(),
              ElementsAre("j/clients", "j/clients", "j/clients", "j/activewindow",
                          "dispatch focuswindow address:0x5600cc", "j/activewindow"));
}

TEST(HyprlandActivator, ADispatchHyprlandRefusesOrASilentPeerIsNotTaken) {
  FakeHyprland hyprland;
  // Any answer but "ok" counts as a refusal, and its text ends up in the log line checked below.
  hyprland.dispatch_answer = "No such window found";
  HyprlandTerminalActivator activator(hyprland.peer.path());
  test::LogCapture log;
  EXPECT_FALSE(activator.activate(0x5600cc, in(3s)));
  EXPECT_TRUE(log.contains("[zoplin][focus] hyprland-ipc focuswindow: No such window found"));

  // This peer reads and never answers, so only the deadline can end the request.
  test::IpcPeer silent([](int fd) { test::IpcPeer::read_n(fd, 1 << 20); });
  HyprlandTerminalActivator hung(silent.path());
  const auto deadline = in(300ms);
  EXPECT_FALSE(hung.first_window({{40, std::nullopt}}, deadline));
  // Time is counted from the deadline and not from the call: the search must give up within a
  // second after its 300 ms have run out.
  EXPECT_LT(std::chrono::steady_clock::now() - deadline, 1s);
}

TEST(HyprlandActivator, TheSocketIsUnderTheRuntimeDirectoryWhereHyprlandMadeItsFolder) {
  test::TempDir dir;
  EXPECT_EQ(hyprland_socket(dir.path(), "sig1"), "/tmp/hypr/sig1/.socket.sock");
  EXPECT_EQ(hyprland_socket("", "sig1"), "/tmp/hypr/sig1/.socket.sock");
  // The "hypr" folder alone switches the answer from /tmp to the runtime directory; neither the
  // "sig1" folder nor the socket exists at this point.
  std::filesystem::create_directory(dir.path() / "hypr");
  EXPECT_EQ(hyprland_socket(dir.path(), "sig1"), dir.path() / "hypr" / "sig1" / ".socket.sock");
}

}  // namespace
}  // namespace zoplin::focus
