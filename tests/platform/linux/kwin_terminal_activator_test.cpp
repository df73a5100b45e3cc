// Raising through KWin's scripting interface against a stand-in for KWin on a private session
// bus: it loads our scripts as KWin does, runs each in node with a `workspace` shaped like KWin 5's
// or KWin 6's and a `callDBus` that calls back over the bus, so the scripts' own logic is what
// answers.
#include "platform/linux/kwin_terminal_activator.hpp"

#include <sys/stat.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <gmock/gmock.h>

#include "ewmh_stand_in.hpp"
#include "platform/linux/session_activator.hpp"
#include "private_bus.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace zoplin::platform::linux {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Runs KwinTerminalActivator against a fake KWin on a bus daemon started for each test. The
// activator leaves a script file and asks for it to be loaded and run; the fake notes the file's
// text and mode, runs it in node and forwards its callDBus calls, which carry the answer back to
// the activator. The fake serves the bus on its own thread, and the test reads its records under a
// mutex. The daemon must be up before the fake, and the fake before the activator connects.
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

// The keys become properties of the objects that workspace lists, which is how a script sees them.
// The defaults describe an ordinary window.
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
  // The terminal is not first in the list, so a script that took the first window would answer
  // wrongly.
  return json::array({window(41, kEditor),
                      window(50, "{2a2a2a2a-0000-4000-8000-000000000001}", false, true),
                      window(50, "{2a2a2a2a-0000-4000-8000-000000000002}", false, false, true),
                      window(40, kTerminal), window(60, "{0b6c2f0e};evil()")});
}

// Tests fill this by position: {6, false, true} is a KWin 6 that runs scripts but keeps the focus
// where it is.
struct KwinWorld {
  int api = 6;          // 5: clientList and activeClient; 6: windowList and activeWindow
  bool takes = true;    // whether setting the active window makes it active
  bool answers = true;  // whether scripts are run at all
};

// KWin's scripting interface on its own connection and thread.
class FakeKwin {
 public:
  // Returns once the bus name is requested and the scripting object is registered, so an activator
  // made afterwards finds KWin.
  FakeKwin(const std::string& address, fs::path node, fs::path runner, KwinWorld world)
      : node_(std::move(node)), runner_(std::move(runner)), world_(world) {
    std::promise<bool> ready;
    auto up = ready.get_future();
    thread_ = std::thread([this, address, &ready] { serve(address, ready); });
    if (!up.get()) throw std::runtime_error("the stand-in for KWin did not come up");
  }
  // Quitting the loop lets serve close its connection and return. The join must come before the
  // unrefs because serve uses the loop and the context to its end.
  ~FakeKwin() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  // The thread and the registered D-Bus objects hold this object's address, so it must not be
  // copied.
  FakeKwin(const FakeKwin&) = delete;
  FakeKwin& operator=(const FakeKwin&) = delete;

  // What a script file looked like when it was loaded, kept because the activator deletes the file
  // afterwards.
  struct Loaded {
    std::string text;
    unsigned mode = 0;
    std::string plugin;
  };
  // Hands out a copy, so the test can go through it while the bus thread adds more.
  std::vector<Loaded> loaded() const {
    std::lock_guard guard(mutex_);
    return loaded_;
  }
  std::vector<std::string> unloaded() const {
    std::lock_guard guard(mutex_);
    return unloaded_;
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
    // GDBus delivers method calls to the context that is the thread's default when an object is
    // registered. Without this push they would go to the global context, which no loop runs here.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // The message bus flag makes GLib send the Hello that a bus expects before other calls.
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
    // Later code picks the interfaces by position, 0 for Scripting and 1 for Script, so their
    // order in this text matters.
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
    // Set on failure too, or the constructor would wait forever. The promise is a local of the
    // constructor, so it must not be touched after this.
    ready.set_value(up);
    if (up) g_main_loop_run(loop_);
    if (connection_) {
      // Closing the connection also gives up the name org.kde.KWin, so later calls find no KWin on
      // the bus.
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_dbus_node_info_unref(node_info_);
    g_main_context_pop_thread_default(context_);
  }

  // Serves both interfaces on the loop's thread. GLib turns away methods missing from the XML, so
  // the last branch can only be run().
  static void handle(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* path,
                     const gchar* /*interface*/, const gchar* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeKwin*>(data);
    const std::string name = method;
    if (name == "loadScript") {
      const gchar* file = nullptr;
      const gchar* plugin = nullptr;
      // "&s" lends pointers into parameters, so they are not freed and hold only as long as it
      // does.
      g_variant_get(parameters, "(&s&s)", &file, &plugin);
      struct stat st {};
      ::stat(file, &st);
      const int id = self->next_id_++;
      {
        std::lock_guard guard(self->mutex_);
        // The text and the mode are taken now, while the file is sure to be there.
        self->loaded_.push_back({test::read_file(file), st.st_mode & 0777U, plugin});
        self->paths_[id] = file;
      }
      // The script's object is registered before its id is returned, so a run() sent right after
      // the reply finds it.
      g_dbus_connection_register_object(
          self->connection_, ("/Scripting/Script" + std::to_string(id)).c_str(),
          self->node_info_->interfaces[1], &vtable_, self, nullptr, nullptr);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", id));
    } else if (name == "unloadScript") {
      const gchar* plugin = nullptr;
      g_variant_get(parameters, "(&s)", &plugin);
      {
        std::lock_guard guard(self->mutex_);
        self->unloaded_.emplace_back(plugin);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
    } else {
      // KWin answers run() at once and runs the script afterwards.
      const int id = std::stoi(std::string(path).substr(std::strlen("/Scripting/Script")));
      g_dbus_method_invocation_return_value(invocation, nullptr);
      // run() has been acknowledged but the script is not executed, so the activator gets no
      // answer and has to time out.
      if (!self->world_.answers) return;
      // Owned by the idle callback, which runs once, deletes it and removes its source.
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
      // The context holds its own reference since the attach, so this one can go.
      g_source_unref(idle);
    }
  }

  // The script run in node against the world; what it passed to callDBus is called on the bus.
  void execute(int id) {
    std::string file;
    json state;
    {
      // The state is copied under the lock, which is released before node starts, so the test can
      // read the records meanwhile.
      std::lock_guard guard(mutex_);
      file = paths_[id];
      state = {{"api", world_.api},
               {"takes", world_.takes},
               {"windows", windows()},
               {"active", active_}};
    }
    const std::string state_text = state.dump();
    std::vector<std::string> args = {node_.string(), runner_.string(), file, state_text};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn
    // returns. The runner skips the first two arguments and reads the script path and the state.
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
    // A script that throws makes node exit with an error, and its error output lands in failures,
    // which the test expects to be empty.
    if (!spawned || status != 0 || !result) {
      std::lock_guard guard(mutex_);
      failures_.push_back(errors);
      return;
    }
    {
      std::lock_guard guard(mutex_);
      // Stored before the calls go out, so by the time the activator has its answer, active()
      // already shows the new window.
      active_ = (*result)["active"].get<std::string>();
    }
    for (const auto& call : (*result)["calls"]) {
      std::vector<std::string> a = call.get<std::vector<std::string>>();
      // A call is the service, path, interface and method, followed by the two strings sent as
      // "(ss)".
      if (a.size() != 6) {
        std::lock_guard guard(mutex_);
        failures_.push_back("callDBus with " + std::to_string(a.size()) + " arguments");
        continue;
      }
      // This blocks the loop's thread for up to two seconds, and the fake handles no other request
      // until it returns. A failed call gives null and is passed over.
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
  // Started in the constructor's body, when the members declared after it are ready too.
  std::thread thread_;
  int next_id_ = 0;
  // Guards paths_, loaded_, unloaded_, failures_ and active_, which both threads use or hand over.
  // It is mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::map<int, std::string> paths_;
  std::vector<Loaded> loaded_;
  std::vector<std::string> unloaded_;
  std::vector<std::string> failures_;
  // The editor has the focus at first, so raising the terminal is a visible change.
  std::string active_ = kEditor;
};

class KwinScripting : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bus_daemon = test::find_program("dbus-daemon");
    node_ = test::find_program("node");
    if (!bus_daemon || !node_) {
      const char* why = "dbus-daemon or node is not installed (scripts/bootstrap installs them)";
      // On CI a missing program is a failure, as a skip could go unnoticed. Either way SetUp
      // returns here and the test body does not run.
      if (std::getenv("CI")) FAIL() << why;
      GTEST_SKIP() << why;
    }
    test::write_file(dir_.path() / "bus.conf", test::bus_config(dir_.path() / "bus"));
    test::write_file(dir_.path() / "runner.js", kRunner);
    fs::create_directory(scripts_);
    const fs::path log = dir_.path() / "bus.log";
    bus_ = test::Child::spawn(
        *bus_daemon,
        {"--config-file=" + (dir_.path() / "bus.conf").string(), "--nofork", "--print-address=1"},
        log);
    // The daemon prints its address on standard output, so reading that line also waits for it to
    // come up.
    auto address = bus_ ? bus_->read_line(5s) : std::nullopt;
    if (!address || address->empty()) FAIL() << "no private bus: " << test::read_file(log);
    address_ = *address;
  }
  void TearDown() override {
    // TearDown runs after a skipped or failed SetUp as well, when there may be no daemon.
    if (bus_) bus_->stop();
  }

  std::unique_ptr<FakeKwin> kwin(KwinWorld world) {
    return std::make_unique<FakeKwin>(address_, *node_, dir_.path() / "runner.js", world);
  }
  std::unique_ptr<KwinTerminalActivator> activator(std::chrono::milliseconds timeout = 3s) {
    return KwinTerminalActivator::connect(address_, scripts_, timeout);
  }

  test::TempDir dir_;
  // Built from dir_, so it has to be declared after it.
  fs::path scripts_ = dir_.path() / "scripts";
  std::optional<fs::path> node_;
  std::optional<test::Child> bus_;
  std::string address_;
};

TEST_F(KwinScripting, FindsActivatesAndConfirmsAWindowByItsProcess) {
  struct Case {
    const char* name;
    KwinWorld world;
    bool raised;
    bool every_lookup;  // the windows passed over too, not only the terminal's
  };
  const Case cases[] = {
      {"KWin 6", {6, true, true}, true, true},
      {"KWin 5", {5, true, true}, true, false},
      {"a KWin that takes the request but keeps the focus elsewhere",
       {6, false, true},
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = kwin(c.world);
    auto kwin = activator();
    ASSERT_TRUE(kwin);
    EXPECT_EQ(kwin->method(), "kwin-scripting");
    test::LogCapture log;
    // The second argument does not change the outcome here: the lookup without it below gives the
    // same number.
    auto terminal = kwin->window_of(40, WindowId{0x1200007});
    ASSERT_TRUE(terminal);
    if (c.every_lookup) {
      EXPECT_EQ(kwin->window_of(40, std::nullopt), terminal);  // the same window, the same number
      EXPECT_NE(kwin->window_of(41, std::nullopt), terminal);
      // Plasma's desktop and panel are no windows to raise; an id that is no UUID is refused.
      EXPECT_EQ(kwin->window_of(50, std::nullopt), std::nullopt);
      EXPECT_EQ(kwin->window_of(70, std::nullopt), std::nullopt);
      EXPECT_EQ(kwin->window_of(60, std::nullopt), std::nullopt);
      EXPECT_TRUE(log.contains("is no window id"));
    }

    EXPECT_FALSE(kwin->is_active(*terminal));
    // True means that the request went through, not that the window has the focus. In the third
    // case KWin keeps the editor active, and only is_active tells.
    EXPECT_TRUE(kwin->activate(*terminal));
    EXPECT_EQ(kwin->is_active(*terminal), c.raised);
    EXPECT_EQ(fake->active(), c.raised ? kTerminal : kEditor);

    // A number this activator never gave out reaches no script.
    const auto scripts = fake->loaded().size();
    EXPECT_FALSE(kwin->activate(*terminal + 100));
    EXPECT_FALSE(kwin->is_active(*terminal + 100));
    EXPECT_EQ(fake->loaded().size(), scripts);

    EXPECT_THAT(fake->failures(), ::testing::IsEmpty());
    // The space after 40 matters, as without it a script asking for pid 400 would match too.
    EXPECT_THAT(fake->loaded().front().text, HasSubstr("w.pid == 40 "));
    // The scripts may be read and written by their owner alone.
    for (const auto& script : fake->loaded()) EXPECT_EQ(script.mode, 0600U) << script.plugin;
    // The activator has removed its script files by the time its calls return.
    EXPECT_TRUE(fs::is_empty(scripts_));
    // Every script is unloaded again (the unload is not waited for).
    for (int wait = 0; wait < 100 && fake->unloaded().size() < scripts; ++wait)
      std::this_thread::sleep_for(10ms);
    // The loop above allows 100 waits of 10 ms, about a second, for the last unloads to arrive.
    EXPECT_EQ(fake->unloaded().size(), scripts);
  }
}

TEST_F(KwinScripting, AKwinThatDoesNotAnswerOrIsNotOnTheBusIsGivenUpInTime) {
  // This KWin is on the bus and loads scripts but does not run them, so connecting works and the
  // lookup gets no answer.
  auto fake = kwin({6, true, false});
  auto silent = activator(300ms);
  ASSERT_TRUE(silent);
  test::LogCapture log;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(silent->window_of(40, std::nullopt), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - started;
  // The lower bound shows that the 300 ms were really waited out, with some slack for the clock.
  // The upper one leaves room for a slow machine.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 1500ms);
  EXPECT_TRUE(log.contains("[zoplin][focus] kwin-scripting window of pid=40: no answer in 300 ms"));
  EXPECT_TRUE(fs::is_empty(scripts_));

  // KWin leaves the bus: the activator made before finds no one to ask, and none is made now.
  fake.reset();
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(silent->window_of(40, std::nullopt), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
  EXPECT_EQ(activator(), nullptr);
}

TEST_F(KwinScripting, PlasmaOnWaylandRaisesThroughKwinWhenItIsOnTheSessionBus) {
  // The environment is read from this map alone, so the desktop the tests run on has no influence.
  // The bus address leads to the private daemon.
  const std::map<std::string, std::string> vars = {{"WAYLAND_DISPLAY", "wayland-0"},
                                                   {"XDG_CURRENT_DESKTOP", "KDE"},
                                                   {"DBUS_SESSION_BUS_ADDRESS", address_},
                                                   {"XDG_RUNTIME_DIR", scripts_.string()}};
  const Environment env = [&](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  // Passes on the reason it is given, so unreachable() below shows whether the fallback was told
  // of one.
  const auto x11 = [](std::optional<std::string> why) {
    return std::make_unique<test::Ewmh>(std::move(why));
  };

  // No fake exists yet, so nobody owns KWin's name and the choice falls to the EWMH activator,
  // with a reason attached.
  auto without = session_activator(compositor_of(env), env, x11);
  EXPECT_EQ(without->method(), "ewmh");
  EXPECT_TRUE(without->unreachable());

  auto fake = kwin({});
  // The environment is the same as before; only KWin's presence on the bus changes the choice.
  auto with = session_activator(compositor_of(env), env, x11);
  EXPECT_EQ(with->method(), "kwin-scripting");
  EXPECT_EQ(with->unreachable(), std::nullopt);
}

}  // namespace
}  // namespace zoplin::platform::linux
