// KWin's windows by process id, activated and checked through scripts loaded over D-Bus.
#include "platform/linux/kwin_terminal_activator.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <system_error>

#include <fmt/format.h>
#include <gio/gio.h>

#include "util/log.hpp"

namespace zoplin::platform::linux {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kKwin = "org.kde.KWin";
constexpr const char* kReportPath = "/com/zoplin/Focus";
constexpr const char* kReportInterface = "com.zoplin.Focus";
// GDBus checks incoming calls against this description before Bus::report runs, so the handler can
// count on two strings. The interface name must stay equal to kReportInterface, and the method
// name to the one ask() writes into callDBus.
constexpr const char* kReportXml =
    "<node><interface name='com.zoplin.Focus'><method name='Report'>"
    "<arg type='s' name='call' direction='in'/><arg type='s' name='answer' direction='in'/>"
    "</method></interface></node>";

// The scripts run under KWin 5 (clientList, activeClient) and KWin 6 (windowList,
// activeWindow) alike. Only our own bus name, our call number, a process id and a UUID checked
// by is_uuid are ever put into them.
constexpr const char* kFindWindow = R"(  var list = windows();
  for (var i = 0; i < list.length; ++i) {{
    var w = list[i];
    if (w.pid == {} && w.normalWindow && !w.desktopWindow && !w.dock) {{
      report(w.internalId);
      return;
    }}
  }}
  report("");
)";
// The doubled braces are for fmt::format, which turns them into single ones and puts the UUID in
// the remaining pair. The window is looked up again by its id, since it may have closed after
// window_of found it.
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
// Has no placeholder and no braces, so is_active hands it to ask() without formatting it first.
constexpr const char* kActiveWindow =
    R"(  var w = ("activeWindow" in workspace) ? workspace.activeWindow : workspace.activeClient;
  report(w ? w.internalId : "");
)";

// "{8-4-4-4-12}" in hexadecimal digits, as KWin writes a window's internalId.
bool is_uuid(const std::string& text) {
  // 36 characters of UUID and two braces make 38.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    // The opening brace shifts each dash by one: digits at 1 to 8, a dash at 9, then groups of
    // four up to the dash at 24, and twelve digits at 25 to 36.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// A unique bus name the bus gave us (":1.42"), safe inside a script's string.
bool is_unique_name(const std::string& name) {
  if (name.size() < 2 || name[0] != ':') return false;
  // With only digits and dots after the colon, the name can't end the quoted string it is placed
  // in by ask().
  for (std::size_t i = 1; i < name.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i])) && name[i] != '.') return false;
  return true;
}

// Never less than 1. A deadline already past would give a negative number, which GDBus can read as
// its default time-out (-1) and which turns into a very long timer when cast to guint. Each step
// after the deadline therefore still gets one millisecond.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
}

// Takes over the error and frees it, so the caller must not use it afterwards. Null is allowed and
// gives a fixed text.
std::string message_of(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return util::log::outside(text);
}

// A connection made in the background, waited for on the private context. One given up on is
// left to its background work (a bus that hangs keeps it).
struct Connecting {
  GDBusConnection* connection = nullptr;
  std::string error;
  bool done = false;
  bool abandoned = false;

  // Runs while the private context is being turned. Normally connect() takes the connection and
  // deletes the record once `done` is set; after `abandoned` nobody else holds the record, so
  // releasing both falls to this callback.
  static void finished(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Connecting*>(data);
    GError* error = nullptr;
    self->connection = g_dbus_connection_new_for_address_finish(result, &error);
    if (!self->connection) self->error = message_of(error);
    self->done = true;
    if (!self->abandoned) return;
    if (self->connection) g_object_unref(self->connection);
    delete self;
  }
};

gboolean mark_expired(gpointer data) {
  *static_cast<bool*>(data) = true;
  // The timer fires once; turn_until looks at the flag after the iteration that ran it.
  return G_SOURCE_REMOVE;
}

// Turns `context` until `done()` or the deadline.
template <class Done>
void turn_until(GMainContext* context, Clock::time_point deadline, Done done) {
  // The timer also serves as a wake-up: the loop below blocks inside each iteration, and without a
  // source that fires at the deadline it could sleep on when nothing else arrives.
  bool expired = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(remaining_ms(deadline)));
  g_source_set_callback(timer, mark_expired, &expired, nullptr);
  g_source_attach(timer, context);
  while (!done() && !expired) g_main_context_iteration(context, TRUE);
  // The timer holds a pointer to the local `expired`, so it has to be taken off the context before
  // this function returns.
  g_source_destroy(timer);
  g_source_unref(timer);
}

}  // namespace

// The private side of the activator: its own connection, the exported report object and the one
// call in progress. Reports are dispatched on `context`, which is turned only inside turn_until,
// so `waiting` and `answer` are read and written on the turning thread and need no lock. One call
// can be awaited at a time.
struct KwinTerminalActivator::Bus {
  GMainContext* context = g_main_context_new();
  GDBusConnection* connection = nullptr;
  // 0 means that nothing is exported; GLib gives the same value when registering fails.
  guint registration = 0;
  std::string name;      // our unique name on the bus
  std::string kwin;      // KWin's unique name, the only sender whose report counts
  unsigned waiting = 0;  // the call whose report is awaited
  std::optional<std::string> answer;

  Bus() = default;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  ~Bus() {
    if (connection) {
      // The object was registered with a raw pointer to this Bus, so it is withdrawn before the
      // connection and the context go.
      if (registration) g_dbus_connection_unregister_object(connection, registration);
      // Only starts the closing; the destructor does not wait for it to finish.
      g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_context_unref(context);
  }

  static void report(GDBusConnection* /*connection*/, const gchar* sender, const gchar* /*path*/,
                     const gchar* /*interface*/, const gchar* /*method*/, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    // GLib's C code calls this function, so no exception, such as a failed allocation, may leave
    // it.
    try {
      const gchar* call = nullptr;
      const gchar* answer = nullptr;
      g_variant_get(parameters, "(&s&s)", &call, &answer);
      // The message bus fills in the sender, and the call number sorts out late reports. If call 7
      // ran out of time and its script reports while call 8 is awaited, "7" does not match and the
      // answer is dropped.
      if (sender && bus->kwin == sender && bus->waiting != 0 &&
          std::to_string(bus->waiting) == call)
        bus->answer = answer;
    } catch (...) {
      // Not kept: the wait runs out as if KWin had not answered.
    }
    // The method has no output, so the reply is empty. It is sent for dropped reports too, as the
    // invocation must be completed in either case.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // The answer of one call, or nothing with the failure logged under `what`.
  GVariant* call(const std::string& what, const char* destination, const char* path,
                 const char* interface, const char* method, GVariant* parameters,
                 const char* reply_type, Clock::time_point deadline) const {
    GError* error = nullptr;
    // Blocks until the reply or the deadline and does not turn `context`, so a report arriving
    // meanwhile stays queued for turn_until. A floating `parameters` is consumed by the call; the
    // reply belongs to the caller, who must unref it.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, destination, path, interface, method, parameters,
        reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        remaining_ms(deadline), nullptr, &error);
    if (!reply) util::log::infof("focus", "kwin-scripting {}: {}", what, message_of(error));
    return reply;
  }

  // KWin's unique name; nothing when it is not on the bus.
  std::optional<std::string> owner_of_kwin(const std::string& what,
                                           Clock::time_point deadline) const {
    // The bus answers with an error when the name has no owner, so that case comes back as a null
    // reply, already logged by call().
    GVariant* reply =
        call(what, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetNameOwner", g_variant_new("(s)", kKwin), "(s)", deadline);
    if (!reply) return std::nullopt;
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    // `owner` points into the reply, so it is copied before the reply is released.
    std::string name = owner;
    g_variant_unref(reply);
    return name;
  }
};

std::string session_bus_address(const std::optional<std::string>& bus_variable,
                                const std::optional<std::string>& runtime_dir) {
  // The variable wins when it is set and not empty. Otherwise the usual socket is tried: a runtime
  // directory of /run/user/1000 gives unix:path=/run/user/1000/bus, provided that a socket exists
  // there.
  if (bus_variable && !bus_variable->empty()) return *bus_variable;
  if (!runtime_dir || runtime_dir->empty()) return "";
  std::error_code ec;
  const auto socket = std::filesystem::path(*runtime_dir) / "bus";
  if (!std::filesystem::is_socket(socket, ec)) return "";
  return "unix:path=" + socket.string();
}

std::unique_ptr<KwinTerminalActivator> KwinTerminalActivator::connect(
    const std::string& bus_address, std::filesystem::path script_dir,
    std::chrono::milliseconds timeout) {
  // One deadline covers both connecting and the question whether KWin is there, so a slow first
  // step leaves less time for the second.
  const auto deadline = Clock::now() + timeout;
  auto bus = std::make_unique<Bus>();
  // On the heap because the callback may still be pending when this function gives up and returns.
  auto* connecting = new Connecting;
  // GLib delivers an asynchronous result on the context that is the thread's default when the
  // operation starts. The push makes that the private one, which turn_until turns; the
  // application's main loop is not involved.
  g_main_context_push_thread_default(bus->context);
  g_dbus_connection_new_for_address(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, Connecting::finished, connecting);
  g_main_context_pop_thread_default(bus->context);
  turn_until(bus->context, deadline, [&] { return connecting->done; });
  if (!connecting->done) {
    // The record is not deleted here, since the pending operation still holds a pointer to it.
    connecting->abandoned = true;
    util::log::infof("focus", "kwin-scripting: the session bus did not answer in time");
    return nullptr;
  }
  // The reference moves to the Bus, whose destructor releases it on each later return.
  bus->connection = connecting->connection;
  const std::string error = connecting->error;
  delete connecting;
  if (!bus->connection) {
    util::log::infof("focus", "kwin-scripting: {}", error);
    return nullptr;
  }
  bus->name = g_dbus_connection_get_unique_name(bus->connection);
  if (!is_unique_name(bus->name)) return nullptr;

  GVariant* owned = bus->call("on the bus", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kKwin),
                              "(b)", deadline);
  if (!owned) return nullptr;
  gboolean kwin_there = FALSE;
  g_variant_get(owned, "(b)", &kwin_there);
  g_variant_unref(owned);
  // Not logged: a session without KWin is an ordinary case, and the caller gets null.
  if (!kwin_there) return nullptr;

  GError* error_out = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kReportXml, &error_out);
  if (!node) {
    util::log::infof("focus", "kwin-scripting: {}", message_of(error_out));
    return nullptr;
  }
  static const GDBusInterfaceVTable vtable = {Bus::report, nullptr, nullptr, {}};
  // As with connecting, the context that is the default at registration is the one on which
  // report() will be called.
  g_main_context_push_thread_default(bus->context);
  // The callback gets the Bus's address. Moving the unique_ptr into the activator below does not
  // move the Bus itself, so the address stays valid until the destructor unregisters the object.
  bus->registration = g_dbus_connection_register_object(
      bus->connection, kReportPath, node->interfaces[0], &vtable, bus.get(), nullptr, &error_out);
  g_main_context_pop_thread_default(bus->context);
  // The registration keeps its own reference to the interface description.
  g_dbus_node_info_unref(node);
  if (!bus->registration) {
    util::log::infof("focus", "kwin-scripting: {}", message_of(error_out));
    return nullptr;
  }
  return std::unique_ptr<KwinTerminalActivator>(
      new KwinTerminalActivator(std::move(bus), std::move(script_dir), timeout));
}

KwinTerminalActivator::KwinTerminalActivator(std::unique_ptr<Bus> bus,
                                             std::filesystem::path script_dir,
                                             std::chrono::milliseconds timeout)
    : bus_(std::move(bus)), script_dir_(std::move(script_dir)), timeout_(timeout) {}

// Defined here because destroying the unique_ptr needs the complete Bus type.
KwinTerminalActivator::~KwinTerminalActivator() = default;

// Runs `body` as a KWin script and returns what it passes to report(). The steps are: find KWin's
// current owner, write the script to a temporary file, load it, run it, turn the context until the
// report comes, then unload and delete. Nothing comes back if a step fails or the time runs out;
// `what` only labels the log lines.
std::optional<std::string> KwinTerminalActivator::ask(const std::string& what,
                                                      const std::string& body) {
  const auto deadline = Clock::now() + timeout_;
  const unsigned call = next_call_++;
  // Asked for on every call, as a restarted KWin has a new unique name and report() accepts only
  // the current one.
  auto kwin = bus_->owner_of_kwin(what, deadline);
  if (!kwin) return std::nullopt;

  // The wrapping function makes the `return` statements in the bodies legal. `body` goes in as an
  // argument, so fmt does not read its braces again. String(answer) matters because internalId is
  // not a plain string, while Report takes strings only.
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
  // Replaces the X's in place with a name not yet taken; 3 is the length of the ".js" that must
  // stay at the end.
  const int fd = ::mkstemps(path.data(), 3);
  if (fd < 0) {
    util::log::infof("focus", "kwin-scripting {}: cannot write the script in {}", what,
                     script_dir_.string());
    return std::nullopt;
  }
  // A short write counts as a failure: a cut-off script is not loaded, but its file is still
  // deleted below.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  // Process id and call number give every script its own name, for example zoplin_4242_7, so the
  // unload below names this script and no other one of this process.
  const std::string plugin = fmt::format("zoplin_{}_{}", ::getpid(), call);

  // Sender, number and empty answer are set before the script is loaded, so that report() can
  // recognise its answer from the first moment it may run.
  bus_->kwin = *kwin;
  bus_->waiting = call;
  bus_->answer.reset();
  bool loaded = false;
  if (written) {
    GVariant* id_reply =
        bus_->call(what, kKwin, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                   g_variant_new("(ss)", path.c_str(), plugin.c_str()), "(i)", deadline);
    // Stays -1 if there is no reply, which skips the run step just as a negative id from KWin
    // does.
    gint32 id = -1;
    if (id_reply) {
      g_variant_get(id_reply, "(i)", &id);
      g_variant_unref(id_reply);
      loaded = true;
    }
    if (id < 0 && id_reply)
      util::log::infof("focus", "kwin-scripting {}: the script was refused", what);
    // The id names the script's object: 3 gives /Scripting/Script3.
    GVariant* ran = id < 0 ? nullptr
                           : bus_->call(what, kKwin, fmt::format("/Scripting/Script{}", id).c_str(),
                                        "org.kde.kwin.Script", "run", nullptr, nullptr, deadline);
    if (ran) {
      g_variant_unref(ran);
      // The reply to `run` carries no result; the answer comes as a separate call to report(),
      // possibly already queued by now.
      turn_until(bus_->context, deadline, [&] { return bus_->answer.has_value(); });
      if (!bus_->answer)
        util::log::infof("focus", "kwin-scripting {}: no answer in {} ms", what, timeout_.count());
    }
  }
  // From here on report() drops whatever still arrives, until the next call sets a new number.
  bus_->waiting = 0;
  // The unload is not waited for: KWin drops the script whenever it gets to it.
  if (loaded)
    g_dbus_connection_call(bus_->connection, kKwin, "/Scripting", "org.kde.kwin.Scripting",
                           "unloadScript", g_variant_new("(s)", plugin.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
  ::unlink(path.c_str());
  auto answer = std::move(bus_->answer);
  // A moved-from optional still counts as holding a value, so it is emptied explicitly.
  bus_->answer.reset();
  return answer;
}

// Null for a number that window_of did not hand out. The pointer leads into windows_, so it must
// not be kept across a change to that table; ask() makes none.
const std::string* KwinTerminalActivator::uuid_of(WindowId window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

std::optional<WindowId> KwinTerminalActivator::window_of(std::uint32_t pid,
                                                         std::optional<WindowId> /*hint*/) {
  auto answer = ask(fmt::format("window of pid={}", pid), fmt::format(kFindWindow, pid));
  // No answer and an empty one both end the lookup without a log line here.
  if (!answer || answer->empty()) return std::nullopt;
  // Only text that passes this check enters windows_, and activate() puts that text into a script.
  if (!is_uuid(*answer)) {
    util::log::infof("focus", "kwin-scripting: {} is no window id", util::log::outside(*answer));
    return std::nullopt;
  }
  // KWin identifies windows by UUID while the interface wants a number, so each UUID gets one. A
  // window found before keeps its number, and repeated lookups don't make the table grow.
  for (const auto& [number, uuid] : windows_)
    if (uuid == *answer) return number;
  const WindowId number = next_window_++;
  windows_.emplace(number, *answer);
  return number;
}

bool KwinTerminalActivator::activate(WindowId window) {
  const auto* uuid = uuid_of(window);
  if (!uuid) return false;
  auto answer = ask("activate", fmt::format(kActivateWindow, *uuid));
  if (!answer) return false;
  // "ok" says that the script found the window and asked for it to be active; whether it became so
  // is what is_active tells.
  if (*answer != "ok") {
    util::log::infof("focus", "kwin-scripting activate {}: {}", *uuid, util::log::outside(*answer));
    return false;
  }
  return true;
}

bool KwinTerminalActivator::is_active(WindowId window) {
  const auto* uuid = uuid_of(window);
  if (!uuid) return false;
  auto answer = ask("active window", kActiveWindow);
  // A failed or timed-out question counts as not active.
  return answer && *answer == *uuid;
}

}  // namespace zoplin::platform::linux
