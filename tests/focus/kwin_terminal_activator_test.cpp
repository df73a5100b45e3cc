// Raising through KWin's scripting interface against a stand-in for KWin on a private session
// bus: it loads our scripts as KWin does, puts each at the object path of the version it plays
// (KWin 5: /{id}, KWin 6: /Scripting/Script{id}), runs it in node with a `workspace` shaped like
// that version's and a `callDBus` that calls back over the bus, so the scripts' own logic is what
// answers. Where the scripting fails, Go falls back to EWMH.
#include "focus/kwin_terminal_activator.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <gmock/gmock.h>

#include "ewmh_stand_in.hpp"
#include "focus/raise.hpp"
#include "focus/session_activator.hpp"
#include "platform/fake/fake_terminal_activator.hpp"
#include "support/fake_app.hpp"
#include "support/fake_proc.hpp"
#include "support/private_bus.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace zoplin::focus {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr const char* kTerminal = "{0b6c2f0e-7d1a-4c3b-9e2f-5a6b7c8d9e01}";
constexpr const char* kEditor = "{1f2e3d4c-5b6a-4978-8695-a4b3c2d1e0f9}";

// Runs a script as KWin would: argv is the script and the state; prints the callDBus calls made
// and the active window after.
constexpr const char* kRunner = R"(const fs = require("fs");
const [scriptPath, stateText] = process.argv.slice(2);
const state = JSON.parse(stateText);
let active = state.windows.find((w) => w.internalId === state.active) || null;
const workspace = {};
const list = () => state.windows;
const activeProperty = {
  get: () => active,
  set: (w) => { if (state.takes) active = w; },
  enumerable: true,
};
if (state.api === 6) {
  workspace.windowList = list;
  Object.defineProperty(workspace, "activeWindow", activeProperty);
} else {
  workspace.clientList = list;
  Object.defineProperty(workspace, "activeClient", activeProperty);
}
const calls = [];
const callDBus = (...args) => calls.push(args.map(String));
new Function("workspace", "callDBus", fs.readFileSync(scriptPath, "utf8"))(workspace, callDBus);
process.stdout.write(JSON.stringify({ calls, active: active ? active.internalId : "" }));
)";

json window(int pid, const char* id, bool normal = true, bool desktop = false, bool dock = false) {
  return {{"pid", pid},
          {"internalId", id},
          {"normalWindow", normal},
          {"desktopWindow", desktop},
          {"dock", dock}};
}

// The windows KWin shows: a terminal (pid 40), an editor holding the focus (pid 41), Plasma's
// desktop and panel (pid 50), and one whose id is no UUID (pid 60).
json windows() {
  return json::array({window(41, kEditor),
                      window(50, "{2a2a2a2a-0000-4000-8000-000000000001}", false, true),
                      window(50, "{2a2a2a2a-0000-4000-8000-000000000002}", false, false, true),
                      window(40, kTerminal), window(60, "{0b6c2f0e};evil()")});
}

struct KwinWorld {
  // 5: clientList and activeClient, a loaded script at /{id}; 6: windowList and activeWindow,
  // the script at /Scripting/Script{id}.
  int api = 6;
  bool takes = true;     // whether setting the active window makes it active
  bool answers = true;   // whether scripts are run at all
  int refuse_with = 0;   // a loadScript answer below 0 for every script
  int refuse_after = 0;  // scripts loaded before refuse_with is answered
};

// Where KWin of the version puts the script it loaded as `id`.
std::string script_object(int api, int id) {
  return (api == 5 ? "/" : "/Scripting/Script") + std::to_string(id);
}

// KWin's scripting interface on its own connection and thread.
class FakeKwin {
 public:
  FakeKwin(const std::string& address, fs::path node, fs::path runner, KwinWorld world)
      : node_(std::move(node)), runner_(std::move(runner)), world_(world) {
    std::promise<bool> ready;
    auto up = ready.get_future();
    thread_ = std::thread([this, address, &ready] { serve(address, ready); });
    if (!up.get()) throw std::runtime_error("the stand-in for KWin did not come up");
  }
  ~FakeKwin() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  FakeKwin(const FakeKwin&) = delete;
  FakeKwin& operator=(const FakeKwin&) = delete;

  struct Loaded {
    std::string text;
    unsigned mode = 0;
    std::string plugin;
  };
  std::vector<Loaded> loaded() const {
    std::lock_guard guard(mutex_);
    return loaded_;
  }
  std::vector<std::string> unloaded() const {
    std::lock_guard guard(mutex_);
    return unloaded_;
  }
  // Waits until `n` scripts were unloaded (KWin is not waited for by the activator).
  bool wait_unloaded(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return unloaded_changed_.wait_for(lock, limit, [&] { return unloaded_.size() >= n; });
  }
  std::vector<std::string> failures() const {
    std::lock_guard guard(mutex_);
    return failures_;
  }
  std::string active() const {
    std::lock_guard guard(mutex_);
    return active_;
  }

 private:
  void serve(const std::string& address, std::promise<bool>& ready) {
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GVariant* named = connection_ ? g_dbus_connection_call_sync(
                                        connection_, "org.freedesktop.DBus",
                                        "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.kde.KWin", 4U),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error)
                                  : nullptr;
    if (named) g_variant_unref(named);
    if (error) g_error_free(error);
    node_info_ = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.kwin.Scripting'>"
        "<method name='loadScript'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='i' direction='out'/></method>"
        "<method name='unloadScript'><arg type='s' direction='in'/>"
        "<arg type='b' direction='out'/></method></interface>"
        "<interface name='org.kde.kwin.Script'><method name='run'/></interface></node>",
        nullptr);
    const bool up = named && g_dbus_connection_register_object(connection_, "/Scripting",
                                                               node_info_->interfaces[0], &vtable_,
                                                               this, nullptr, nullptr) != 0;
    ready.set_value(up);
    if (up) g_main_loop_run(loop_);
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_dbus_node_info_unref(node_info_);
    g_main_context_pop_thread_default(context_);
  }

  static void handle(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* path,
                     const gchar* /*interface*/, const gchar* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeKwin*>(data);
    const std::string name = method;
    if (name == "loadScript") {
      const gchar* file = nullptr;
      const gchar* plugin = nullptr;
      g_variant_get(parameters, "(&s&s)", &file, &plugin);
      struct stat st {};
      ::stat(file, &st);
      if (self->world_.refuse_with < 0 && self->load_calls_++ >= self->world_.refuse_after) {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(i)", self->world_.refuse_with));
        return;
      }
      const int id = self->next_id_++;
      {
        std::lock_guard guard(self->mutex_);
        self->loaded_.push_back({test::read_file(file), st.st_mode & 0777U, plugin});
        self->paths_[id] = file;
      }
      g_dbus_connection_register_object(
          self->connection_, script_object(self->world_.api, id).c_str(),
          self->node_info_->interfaces[1], &vtable_, self, nullptr, nullptr);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", id));
    } else if (name == "unloadScript") {
      const gchar* plugin = nullptr;
      g_variant_get(parameters, "(&s)", &plugin);
      {
        std::lock_guard guard(self->mutex_);
        self->unloaded_.emplace_back(plugin);
      }
      self->unloaded_changed_.notify_all();
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
    } else {
      // KWin answers run() at once and runs the script afterwards.
      const std::string object = path;
      const int id = std::stoi(object.substr(object.find_last_not_of("0123456789") + 1));
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (!self->world_.answers) return;
      auto* job = new std::pair<FakeKwin*, int>(self, id);
      GSource* idle = g_idle_source_new();
      g_source_set_callback(
          idle,
          [](gpointer p) -> gboolean {
            auto* j = static_cast<std::pair<FakeKwin*, int>*>(p);
            j->first->execute(j->second);
            delete j;
            return G_SOURCE_REMOVE;
          },
          job, nullptr);
      g_source_attach(idle, self->context_);
      g_source_unref(idle);
    }
  }

  // The script run in node against the world; what it passed to callDBus is called on the bus.
  void execute(int id) {
    std::string file;
    json state;
    {
      std::lock_guard guard(mutex_);
      file = paths_[id];
      state = {{"api", world_.api},
               {"takes", world_.takes},
               {"windows", windows()},
               {"active", active_}};
    }
    const std::string state_text = state.dump();
    std::vector<std::string> args = {node_.string(), runner_.string(), file, state_text};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    const bool spawned = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr,
                                      nullptr, &out, &err, &status, nullptr);
    const std::string output = out ? out : "";
    const std::string errors = err ? err : "";
    g_free(out);
    g_free(err);
    auto result = util::jsonx::parse(output);
    if (!spawned || status != 0 || !result) {
      std::lock_guard guard(mutex_);
      failures_.push_back(errors);
      return;
    }
    {
      std::lock_guard guard(mutex_);
      active_ = (*result)["active"].get<std::string>();
    }
    for (const auto& call : (*result)["calls"]) {
      std::vector<std::string> a = call.get<std::vector<std::string>>();
      if (a.size() != 6) {
        std::lock_guard guard(mutex_);
        failures_.push_back("callDBus with " + std::to_string(a.size()) + " arguments");
        continue;
      }
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(),
          g_variant_new("(ss)", a[4].c_str(), a[5].c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
          nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
  }

  static constexpr GDBusInterfaceVTable vtable_ = {handle, nullptr, nullptr, {}};
  fs::path node_, runner_;
  KwinWorld world_;
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_info_ = nullptr;
  std::thread thread_;
  int next_id_ = 0;
  int load_calls_ = 0;
  mutable std::mutex mutex_;
  std::map<int, std::string> paths_;
  std::vector<Loaded> loaded_;
  std::vector<std::string> unloaded_;
  mutable std::condition_variable unloaded_changed_;
  std::vector<std::string> failures_;
  std::string active_ = kEditor;
};

class KwinScripting : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bus_daemon = test::find_program("dbus-daemon");
    node_ = test::find_program("node");
    if (!bus_daemon || !node_) {
      const char* why = "dbus-daemon or node is not installed (scripts/bootstrap installs them)";
      if (std::getenv("CI")) FAIL() << why;
      GTEST_SKIP() << why;
    }
    bus_daemon_ = *bus_daemon;
    test::write_file(dir_.path() / "bus.conf", test::bus_config(dir_.path() / "bus"));
    test::write_file(dir_.path() / "runner.js", kRunner);
    fs::create_directory(scripts_);
    start_bus();
  }
  void TearDown() override { stop_bus(); }

  // The bus at its socket path; the address names no server guid, so it holds for a bus started
  // again there.
  void start_bus() {
    const fs::path log = dir_.path() / "bus.log";
    bus_ = test::Child::spawn(
        bus_daemon_,
        {"--config-file=" + (dir_.path() / "bus.conf").string(), "--nofork", "--print-address=1"},
        log);
    auto address = bus_ ? bus_->read_line(10s) : std::nullopt;
    if (!address || address->empty()) FAIL() << "no private bus: " << test::read_file(log);
    address_ = "unix:path=" + (dir_.path() / "bus").string();
  }
  void stop_bus() {
    if (bus_) bus_->stop();
    bus_.reset();
    std::error_code ec;
    fs::remove(dir_.path() / "bus", ec);
  }

  std::unique_ptr<FakeKwin> kwin(KwinWorld world) {
    return std::make_unique<FakeKwin>(address_, *node_, dir_.path() / "runner.js", world);
  }
  // Scripting on the private bus; `fallback` raises where it fails.
  std::unique_ptr<KwinTerminalActivator> activator(
      std::unique_ptr<platform::TerminalActivator> fallback = nullptr) {
    return std::make_unique<KwinTerminalActivator>(address_, scripts_, std::move(fallback));
  }
  static platform::Deadline in(std::chrono::milliseconds d) {
    return std::chrono::steady_clock::now() + d;
  }
  // The window of one process, asked with a deadline a loaded machine meets.
  static Result<std::optional<platform::FoundWindow>> lookup(KwinTerminalActivator& kwin,
                                                             std::vector<std::uint32_t> pids) {
    std::vector<platform::Candidate> chain;
    for (auto pid : pids) chain.push_back({pid, platform::WindowId{0x1200007}});
    return kwin.first_window(chain, in(10s));
  }

  test::TempDir dir_;
  fs::path scripts_ = dir_.path() / "scripts";
  std::optional<fs::path> node_;
  fs::path bus_daemon_;
  std::optional<test::Child> bus_;
  std::string address_;
};

TEST_F(KwinScripting, FindsActivatesAndConfirmsAWindowByItsProcess) {
  struct Case {
    const char* name;
    KwinWorld world;
    bool raised;
  };
  const Case cases[] = {
      {"KWin 6", {6, true, true}, true},
      {"KWin 5", {5, true, true}, true},
      {"a KWin that takes the request but keeps the focus elsewhere", {6, false, true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = kwin(c.world);
    auto kwin = activator();
    EXPECT_EQ(kwin->method(), "kwin-scripting");
    test::LogCapture log;
    // The agent (70) owns no window, nor does Plasma's shell (50) own one to raise: the first
    // process of the chain that does is the terminal (40), found by one script.
    auto found = lookup(*kwin, {70, 50, 40, 41});
    ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
    EXPECT_EQ((*found)->pid, 40U);
    const auto terminal = (*found)->window;
    ASSERT_EQ(fake->loaded().size(), 1U);
    EXPECT_THAT(fake->loaded().front().text, HasSubstr("var pids = [70, 50, 40, 41];"));

    EXPECT_FALSE(kwin->is_active(terminal, in(10s)));
    EXPECT_TRUE(kwin->activate(terminal, in(10s)));
    EXPECT_EQ(kwin->is_active(terminal, in(10s)), c.raised);
    EXPECT_EQ(fake->active(), c.raised ? kTerminal : kEditor);

    // The next lookup forgets the windows of the last: its number reaches no script any more.
    auto editor = lookup(*kwin, {41});
    ASSERT_TRUE(editor && *editor);
    EXPECT_NE((*editor)->window, terminal);
    const auto scripts = fake->loaded().size();
    EXPECT_FALSE(kwin->activate(terminal, in(10s)));
    EXPECT_FALSE(kwin->is_active(terminal, in(10s)));
    EXPECT_EQ(fake->loaded().size(), scripts);

    // Nothing for a process of no window; an id that is no UUID is refused as a failure.
    EXPECT_EQ(lookup(*kwin, {70}).value(), std::nullopt);
    EXPECT_FALSE(lookup(*kwin, {60}));
    EXPECT_TRUE(log.contains("is no window id"));

    EXPECT_THAT(fake->failures(), ::testing::IsEmpty());
    for (const auto& script : fake->loaded()) EXPECT_EQ(script.mode, 0600U) << script.plugin;
    EXPECT_TRUE(fs::is_empty(scripts_));
    // Every script is unloaded again, not waited for by the activator.
    EXPECT_TRUE(fake->wait_unloaded(fake->loaded().size(), 30s));
    EXPECT_EQ(fake->unloaded().size(), fake->loaded().size());
  }
}

TEST_F(KwinScripting, AKwinThatDoesNotAnswerIsGivenUpAtTheDeadline) {
  auto fake = kwin({6, true, false});
  auto silent = activator();
  test::LogCapture log;
  const auto started = std::chrono::steady_clock::now();
  auto found = silent->first_window({{40, std::nullopt}}, in(300ms));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(found);
  EXPECT_GE(took, 250ms);
  EXPECT_TRUE(log.contains("[zoplin][focus] kwin-scripting window of pid=40: no answer in time"));
  EXPECT_TRUE(fs::is_empty(scripts_));
}

// KWin 5 frees an unloaded script's path only when it drops the script, which this one never
// does: the wait for it ends at the Go's deadline, not a second after the answer.
TEST_F(KwinScripting, AKwin5ThatKeepsAnUnloadedScriptsPathIsWaitedForOnlyUntilTheDeadline) {
  auto fake = kwin({5, true, true});
  auto kwin = activator();
  const auto started = std::chrono::steady_clock::now();
  (void)kwin->first_window({{40, std::nullopt}}, in(500ms));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, 1000ms);
  EXPECT_TRUE(fake->wait_unloaded(1, 10s));
}

// Wherever the scripting fails, Go falls back to EWMH, which raises the X11 terminal.
TEST_F(KwinScripting, GoFallsBackToEwmhWhenTheScriptingFails) {
  struct Case {
    const char* name;
    std::optional<KwinWorld> world;  // none: KWin is not on the bus
    std::string bus;                 // the bus address, when not the private bus
    const char* why;
  };
  const Case cases[] = {
      {"no KWin on the bus", std::nullopt, "", "org.kde.KWin"},
      {"no session bus at all", std::nullopt, "unix:path=" + (dir_.path() / "no-bus").string(),
       "kwin-scripting window of pid=10"},
      {"loadScript answers -1", KwinWorld{6, true, true, -1}, "", "the script was refused (-1)"},
  };
  zoplin::test::TempDir proc_dir;
  zoplin::test::FakeProc proc{proc_dir.path()};
  proc.add(10, 11, "claude");
  proc.add(11, 1, "xterm");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FakeKwin> fake;
    if (c.world) fake = kwin(*c.world);
    zoplin::test::FakeApp app;
    auto ewmh = std::make_unique<platform::fake::FakeTerminalActivator>();
    ewmh->own(11, 900);
    auto* fallback = ewmh.get();
    app.app().platform().terminal_activator = std::make_unique<KwinTerminalActivator>(
        c.bus.empty() ? address_ : c.bus, scripts_, std::move(ewmh));
    test::LogCapture log;
    EXPECT_TRUE(focus_gui_ancestor(app.app(), 10, RaiseOptions{proc.root(), 10s}));
    EXPECT_THAT(log.lines(), Contains("[zoplin][focus] activate pid=11 ok=true"));
    EXPECT_TRUE(log.contains(c.why));
    EXPECT_THAT(fallback->calls(), Contains("activate 900"));
  }

  // Scripting that finds the window and then fails to activate it (its script refused) leaves the
  // window to EWMH; when EWMH does not know it (a native window), the outcome is that window's.
  proc.add(12, 40, "claude");
  proc.add(40, 1, "konsole");
  for (const bool x11 : {true, false}) {
    SCOPED_TRACE(x11 ? "an X11 window" : "a native window");
    auto fake = kwin({6, true, true, -1, 1});
    zoplin::test::FakeApp app;
    auto ewmh = std::make_unique<platform::fake::FakeTerminalActivator>();
    if (x11) ewmh->own(40, 901);
    auto* fallback = ewmh.get();
    app.app().platform().terminal_activator =
        std::make_unique<KwinTerminalActivator>(address_, scripts_, std::move(ewmh));
    test::LogCapture log;
    EXPECT_EQ(focus_gui_ancestor(app.app(), 12, RaiseOptions{proc.root(), 10s}), x11);
    EXPECT_THAT(log.lines(), Contains("[zoplin][focus] kwin-scripting could not activate the "
                                      "window of pid=40: trying fake"));
    EXPECT_THAT(log.lines(), Contains(std::string("[zoplin][focus] activate pid=40 ok=") +
                                      (x11 ? "true" : "false")));
    EXPECT_FALSE(log.contains("no GUI ancestor"));
    if (x11) {
      EXPECT_THAT(fallback->calls(), Contains("activate 901"));
    }
  }

  // Scripting that works and finds no window is no failure: EWMH is not asked.
  auto fake = kwin({});
  zoplin::test::FakeApp app;
  auto ewmh = std::make_unique<platform::fake::FakeTerminalActivator>();
  auto* fallback = ewmh.get();
  app.app().platform().terminal_activator =
      std::make_unique<KwinTerminalActivator>(address_, scripts_, std::move(ewmh));
  test::LogCapture log;
  EXPECT_FALSE(focus_gui_ancestor(app.app(), 10, RaiseOptions{proc.root(), 10s}));
  EXPECT_THAT(log.lines(), Contains("[zoplin][focus] no GUI ancestor found from pid=10"));
  EXPECT_THAT(fallback->calls(), ::testing::IsEmpty());
}

// The bus is asked at the first use, not when the activator is made, and again after a failure:
// a bus that was not there yet, KWin coming onto it later, a bus that restarted.
TEST_F(KwinScripting, TheBusIsConnectedAtTheFirstUseAndAgainAfterAFailure) {
  stop_bus();
  auto kwin_activator = activator();
  EXPECT_FALSE(lookup(*kwin_activator, {41}));  // no bus yet
  start_bus();
  EXPECT_FALSE(lookup(*kwin_activator, {41}));  // a bus, no KWin on it yet
  auto fake = kwin({});
  auto found = lookup(*kwin_activator, {41});
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error());

  fake.reset();
  stop_bus();
  EXPECT_FALSE(lookup(*kwin_activator, {41}));
  start_bus();
  fake = kwin({});
  found = lookup(*kwin_activator, {41});
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
}

TEST_F(KwinScripting, PlasmaOnWaylandRaisesThroughKwinWhenThereIsASessionBus) {
  const std::map<std::string, std::string> vars = {{"WAYLAND_DISPLAY", "wayland-0"},
                                                   {"XDG_CURRENT_DESKTOP", "KDE"},
                                                   {"DBUS_SESSION_BUS_ADDRESS", address_},
                                                   {"XDG_RUNTIME_DIR", scripts_.string()}};
  const Environment env = [&](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  const auto x11 = [](std::optional<std::string> why) {
    return std::make_unique<test::Ewmh>(std::move(why));
  };
  // Nothing is asked of the bus here: KWin need not be on it yet.
  auto with = session_activator(compositor_of(env), env, x11);
  EXPECT_EQ(with->method(), "kwin-scripting");
  EXPECT_EQ(with->unreachable(), std::nullopt);
  ASSERT_TRUE(with->fallback());
  EXPECT_EQ(with->fallback()->method(), "ewmh");
  EXPECT_TRUE(with->fallback()->unreachable());
}

}  // namespace
}  // namespace zoplin::focus
