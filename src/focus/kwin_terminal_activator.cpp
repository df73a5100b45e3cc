// KWin's windows by process id, activated and checked through scripts loaded over D-Bus.
#include "focus/kwin_terminal_activator.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <gio/gio.h>

#include "util/log.hpp"

namespace zoplin::focus {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kKwin = "org.kde.KWin";
constexpr const char* kReportPath = "/com/zoplin/Focus";
constexpr const char* kReportInterface = "com.zoplin.Focus";
constexpr const char* kReportXml =
    "<node><interface name='com.zoplin.Focus'><method name='Report'>"
    "<arg type='s' name='call' direction='in'/><arg type='s' name='answer' direction='in'/>"
    "</method></interface></node>";

// The scripts run under KWin 5 (clientList, activeClient) and KWin 6 (windowList,
// activeWindow) alike. Only our own bus name, our call number, process ids and a UUID checked
// by is_uuid are ever put into them. The lookup answers "pid uuid" for the first process of the
// chain that owns a window.
constexpr const char* kFindWindow = R"(  var pids = [{}];
  var list = windows();
  for (var p = 0; p < pids.length; ++p) {{
    for (var i = 0; i < list.length; ++i) {{
      var w = list[i];
      if (w.pid == pids[p] && w.normalWindow && !w.desktopWindow && !w.dock) {{
        report(pids[p] + " " + w.internalId);
        return;
      }}
    }}
  }}
  report("");
)";
constexpr const char* kActivateWindow = R"(  var list = windows();
  for (var i = 0; i < list.length; ++i) {{
    var w = list[i];
    if (String(w.internalId) === "{}") {{
      if ("activeWindow" in workspace) workspace.activeWindow = w;
      else workspace.activeClient = w;
      report("ok");
      return;
    }}
  }}
  report("gone");
)";
constexpr const char* kActiveWindow =
    R"(  var w = ("activeWindow" in workspace) ? workspace.activeWindow : workspace.activeClient;
  report(w ? w.internalId : "");
)";

// "{8-4-4-4-12}" in hexadecimal digits, as KWin writes a window's internalId.
bool is_uuid(const std::string& text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// A unique bus name the bus gave us (":1.42"), safe inside a script's string.
bool is_unique_name(const std::string& name) {
  if (name.size() < 2 || name[0] != ':') return false;
  for (std::size_t i = 1; i < name.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i])) && name[i] != '.') return false;
  return true;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
}

std::string message_of(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return util::log::outside(text);
}

// A connection made in the background, waited for on the private context. One not done by the
// deadline stays pending for the next use; one given up with the activator cleans up after itself.
struct Connecting {
  GCancellable* cancel = g_cancellable_new();
  GDBusConnection* connection = nullptr;
  std::string error;
  bool done = false;
  bool abandoned = false;

  ~Connecting() { g_object_unref(cancel); }

  static void finished(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Connecting*>(data);
    GError* error = nullptr;
    self->connection = g_dbus_connection_new_for_address_finish(result, &error);
    if (!self->connection) self->error = message_of(error);
    self->done = true;
    if (!self->abandoned) return;
    if (self->connection) {
      g_dbus_connection_close(self->connection, nullptr, nullptr, nullptr);
      g_object_unref(self->connection);
    }
    delete self;
  }
};

gboolean mark_expired(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// Turns `context` until `done()` or the deadline.
template <class Done>
void turn_until(GMainContext* context, Clock::time_point deadline, Done done) {
  bool expired = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(remaining_ms(deadline)));
  g_source_set_callback(timer, mark_expired, &expired, nullptr);
  g_source_attach(timer, context);
  while (!done() && !expired) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
}

// The names of the objects right below `xml`'s node (an Introspect answer).
std::vector<std::string> child_nodes(const gchar* xml) {
  std::vector<std::string> names;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
  if (!info) return names;
  for (GDBusNodeInfo** node = info->nodes; node && *node; ++node)
    if ((*node)->path) names.emplace_back((*node)->path);
  g_dbus_node_info_unref(info);
  return names;
}

}  // namespace

struct KwinTerminalActivator::Bus {
  std::string address;
  GMainContext* context = g_main_context_new();
  GDBusConnection* connection = nullptr;
  Connecting* connecting = nullptr;  // a connection under way
  guint registration = 0;
  std::string name;      // our unique name on the bus
  std::string kwin;      // KWin's unique name, the only sender whose report counts
  unsigned waiting = 0;  // the call whose report is awaited
  std::optional<std::string> answer;
  // Where this KWin (by its unique name) puts a loaded script: "/Scripting/Script" or "/".
  std::string layout_of;
  std::string layout;

  explicit Bus(std::string bus_address) : address(std::move(bus_address)) {}
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  ~Bus() {
    drop();
    if (Connecting* pending = connecting) {
      // The cancelled connection reports in a moment; past that it is left to finish alone.
      g_cancellable_cancel(pending->cancel);
      turn_until(context, Clock::now() + std::chrono::milliseconds(100),
                 [pending] { return pending->done; });
      if (pending->done) {
        if (pending->connection) g_object_unref(pending->connection);
        delete pending;
      } else {
        pending->abandoned = true;
      }
    }
    g_main_context_unref(context);
  }

  // Closes the connection; the next use makes a new one.
  void drop() {
    if (!connection) return;
    if (registration) g_dbus_connection_unregister_object(connection, registration);
    registration = 0;
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    g_object_unref(connection);
    connection = nullptr;
    layout_of.clear();
  }

  static void report(GDBusConnection* /*connection*/, const gchar* sender, const gchar* /*path*/,
                     const gchar* /*interface*/, const gchar* /*method*/, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    try {
      const gchar* call = nullptr;
      const gchar* answer = nullptr;
      g_variant_get(parameters, "(&s&s)", &call, &answer);
      if (sender && bus->kwin == sender && bus->waiting != 0 &&
          std::to_string(bus->waiting) == call)
        bus->answer = answer;
    } catch (...) {
      // Not kept: the wait runs out as if KWin had not answered.
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // The connection, made now when there is none (or the last one closed); an error when the bus
  // cannot be reached by the deadline. A connection still under way is waited for, never started
  // twice.
  Result<void> connect(Clock::time_point deadline) {
    if (connection && g_dbus_connection_is_closed(connection)) drop();
    if (connection) return ok();
    if (!connecting) {
      connecting = new Connecting;
      g_main_context_push_thread_default(context);
      g_dbus_connection_new_for_address(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, connecting->cancel, Connecting::finished, connecting);
      g_main_context_pop_thread_default(context);
    }
    Connecting* pending = connecting;
    turn_until(context, deadline, [pending] { return pending->done; });
    if (!pending->done) return Err{"the session bus did not answer in time"};
    connecting = nullptr;
    connection = pending->connection;
    const std::string error = pending->error;
    delete pending;
    if (!connection) return Err{error};
    name = g_dbus_connection_get_unique_name(connection);
    if (!is_unique_name(name)) {
      drop();
      return Err{"the bus gave an unexpected name"};
    }
    GError* error_out = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kReportXml, &error_out);
    if (!node) {
      drop();
      return Err{message_of(error_out)};
    }
    static const GDBusInterfaceVTable vtable = {Bus::report, nullptr, nullptr, {}};
    g_main_context_push_thread_default(context);
    registration = g_dbus_connection_register_object(connection, kReportPath, node->interfaces[0],
                                                     &vtable, this, nullptr, &error_out);
    g_main_context_pop_thread_default(context);
    g_dbus_node_info_unref(node);
    if (!registration) {
      drop();
      return Err{message_of(error_out)};
    }
    return ok();
  }

  // The answer of one call, or the failure.
  Result<GVariant*> call(const char* destination, const char* path, const char* interface,
                         const char* method, GVariant* parameters, const char* reply_type,
                         Clock::time_point deadline) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, destination, path, interface, method, parameters,
        reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        remaining_ms(deadline), nullptr, &error);
    if (reply) return reply;
    return Err{message_of(error)};
  }

  // KWin's unique name; an error when it is not on the bus.
  Result<std::string> owner_of_kwin(Clock::time_point deadline) {
    TRY_ASSIGN(GVariant * reply,
               call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetNameOwner", g_variant_new("(s)", kKwin), "(s)", deadline));
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string owner_name = owner;
    g_variant_unref(reply);
    return owner_name;
  }

  // The objects KWin lists right below `path`.
  Result<std::vector<std::string>> children(const char* path, Clock::time_point deadline) {
    TRY_ASSIGN(GVariant * reply, call(kKwin, path, "org.freedesktop.DBus.Introspectable",
                                      "Introspect", nullptr, "(s)", deadline));
    const gchar* xml = nullptr;
    g_variant_get(reply, "(&s)", &xml);
    auto names = child_nodes(xml);
    g_variant_unref(reply);
    return names;
  }

  // Unloads the script and waits, a second at most and never past the Go's deadline, until KWin
  // no longer lists its path at the root (KWin 5's layout).
  void unload_until_freed(const std::string& plugin, int id, Clock::time_point deadline) {
    const auto until = std::min(deadline, Clock::now() + std::chrono::seconds(1));
    auto unloaded = call(kKwin, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                         g_variant_new("(s)", plugin.c_str()), nullptr, until);
    if (!unloaded) return;
    g_variant_unref(*unloaded);
    const std::string number = std::to_string(id);
    while (Clock::now() < until) {
      auto names = children("/", until);
      if (!names || std::find(names->begin(), names->end(), number) == names->end()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The object path of the script KWin loaded as `id`: KWin 6 lists it under /Scripting as
  // Script{id}, KWin 5 at the root as {id}. Learnt once for each KWin that runs.
  Result<std::string> script_path(int id, Clock::time_point deadline) {
    const std::string number = std::to_string(id);
    if (layout_of != kwin) {
      TRY_ASSIGN(auto below_scripting, children("/Scripting", deadline));
      auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
      };
      if (listed(below_scripting, "Script" + number)) {
        layout = "/Scripting/Script";
      } else {
        TRY_ASSIGN(auto below_root, children("/", deadline));
        if (!listed(below_root, number))
          return Err{"KWin lists the loaded script " + number + " at no known path"};
        layout = "/";
      }
      layout_of = kwin;
    }
    return layout + number;
  }
};

std::string session_bus_address(const std::optional<std::string>& bus_variable,
                                const std::optional<std::string>& runtime_dir) {
  if (bus_variable && !bus_variable->empty()) return *bus_variable;
  if (!runtime_dir || runtime_dir->empty()) return "";
  std::error_code ec;
  const auto socket = std::filesystem::path(*runtime_dir) / "bus";
  if (!std::filesystem::is_socket(socket, ec)) return "";
  return "unix:path=" + socket.string();
}

KwinTerminalActivator::KwinTerminalActivator(std::string bus_address,
                                             std::filesystem::path script_dir,
                                             std::unique_ptr<platform::TerminalActivator> fallback)
    : bus_(std::make_unique<Bus>(std::move(bus_address))),
      script_dir_(std::move(script_dir)),
      fallback_(std::move(fallback)) {}

KwinTerminalActivator::~KwinTerminalActivator() = default;

Result<std::string> KwinTerminalActivator::ask(const std::string& what, const std::string& body,
                                               platform::Deadline deadline) {
  auto answer = [&]() -> Result<std::string> {
    TRY(bus_->connect(deadline));
    TRY_ASSIGN(std::string kwin, bus_->owner_of_kwin(deadline));
    const unsigned call = next_call_++;
    const std::string text = fmt::format(
        "(function () {{\n"
        "  function report(answer) {{\n"
        "    callDBus(\"{}\", \"{}\", \"{}\", \"Report\", \"{}\", String(answer));\n"
        "  }}\n"
        "  function windows() {{\n"
        "    return workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
        "  }}\n"
        "{}}})();\n",
        bus_->name, kReportPath, kReportInterface, call, body);
    std::string path = (script_dir_ / "zoplin-kwin-XXXXXX.js").string();
    const int fd = ::mkstemps(path.data(), 3);
    if (fd < 0) return Err{"cannot write the script in " + script_dir_.string()};
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    struct Unlink {
      std::string path;
      ~Unlink() { ::unlink(path.c_str()); }
    } unlink_script{path};
    if (!written) return Err{"cannot write the script in " + script_dir_.string()};
    const std::string plugin = fmt::format("zoplin_{}_{}", ::getpid(), call);

    bus_->kwin = kwin;
    TRY_ASSIGN(GVariant * id_reply,
               bus_->call(kKwin, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                          g_variant_new("(ss)", path.c_str(), plugin.c_str()), "(i)", deadline));
    gint32 id = -1;
    g_variant_get(id_reply, "(i)", &id);
    g_variant_unref(id_reply);
    if (id < 0) return Err{fmt::format("the script was refused ({})", id)};
    // KWin drops an unloaded script whenever it gets to it. KWin 5 numbers a new script by how
    // many it holds and frees the old one's path only when it drops it, so a script loaded
    // before that finds its path taken and gets none: there the unload is waited for until the
    // path is free. Elsewhere it is not waited for.
    struct Unload {
      Bus& bus;
      std::string plugin;
      int id;
      Clock::time_point deadline;
      ~Unload() {
        if (bus.layout_of == bus.kwin && bus.layout == "/") {
          bus.unload_until_freed(plugin, id, deadline);
          return;
        }
        g_dbus_connection_call(bus.connection, kKwin, "/Scripting", "org.kde.kwin.Scripting",
                               "unloadScript", g_variant_new("(s)", plugin.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
      }
    } unload{*bus_, plugin, id, deadline};
    TRY_ASSIGN(std::string object, bus_->script_path(id, deadline));
    bus_->waiting = call;
    bus_->answer.reset();
    struct StopWaiting {
      Bus& bus;
      ~StopWaiting() {
        bus.waiting = 0;
        bus.answer.reset();
      }
    } stop_waiting{*bus_};
    TRY_ASSIGN(GVariant * ran, bus_->call(kKwin, object.c_str(), "org.kde.kwin.Script", "run",
                                          nullptr, nullptr, deadline));
    g_variant_unref(ran);
    turn_until(bus_->context, deadline, [&] { return bus_->answer.has_value(); });
    if (!bus_->answer) return Err{"no answer in time"};
    return *bus_->answer;
  }();
  if (!answer) {
    util::log::infof("focus", "kwin-scripting {}: {}", what, answer.error());
    // A connection that broke is made again at the next use.
    if (bus_->connection && g_dbus_connection_is_closed(bus_->connection)) bus_->drop();
  }
  return answer;
}

const std::string* KwinTerminalActivator::uuid_of(WindowId window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

Result<std::optional<platform::FoundWindow>> KwinTerminalActivator::first_window(
    const std::vector<platform::Candidate>& chain, platform::Deadline deadline) {
  // Only the window of this Go is kept: its activation and check follow.
  windows_.clear();
  if (chain.empty()) return std::optional<platform::FoundWindow>();
  std::string pids;
  for (const auto& c : chain) pids += (pids.empty() ? "" : ", ") + std::to_string(c.pid);
  TRY_ASSIGN(std::string answer, ask(fmt::format("window of pid={}", chain.front().pid),
                                     fmt::format(kFindWindow, pids), deadline));
  if (answer.empty()) return std::optional<platform::FoundWindow>();
  const auto blank = answer.find(' ');
  const std::string owner = answer.substr(0, blank);
  const std::string uuid = blank == std::string::npos ? "" : answer.substr(blank + 1);
  auto pid = std::find_if(chain.begin(), chain.end(),
                          [&](const auto& c) { return std::to_string(c.pid) == owner; });
  if (pid == chain.end() || !is_uuid(uuid)) {
    util::log::infof("focus", "kwin-scripting: {} is no window id", util::log::outside(answer));
    return Err{"KWin answered no window id"};
  }
  const WindowId number = next_window_++;
  windows_.emplace(number, uuid);
  return std::optional<platform::FoundWindow>(platform::FoundWindow{pid->pid, number});
}

bool KwinTerminalActivator::activate(WindowId window, platform::Deadline deadline) {
  const auto* uuid = uuid_of(window);
  if (!uuid) return false;
  auto answer = ask("activate", fmt::format(kActivateWindow, *uuid), deadline);
  if (!answer) return false;
  if (*answer != "ok") {
    util::log::infof("focus", "kwin-scripting activate {}: {}", *uuid, util::log::outside(*answer));
    return false;
  }
  return true;
}

bool KwinTerminalActivator::is_active(WindowId window, platform::Deadline deadline) {
  const auto* uuid = uuid_of(window);
  if (!uuid) return false;
  auto answer = ask("active window", kActiveWindow, deadline);
  return answer && *answer == *uuid;
}

}  // namespace zoplin::focus
