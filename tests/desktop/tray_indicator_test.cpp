// The tray menu on a StatusNotifier host: a watcher of our own on a private session bus takes the
// indicator in, reads its pictures' folder and its menu over the menu protocol and clicks a row;
// when the watcher goes, the status icon comes back.
#include <utility>

#include <gmock/gmock.h>

#include "desktop/desktop_env.hpp"
#include "desktop/main_loop.hpp"
#include "desktop/recording_tray_sink.hpp"
#include "platform/gtk/gtk_tray.hpp"
#include "support/test_env.hpp"
#include "support/x_session.hpp"

namespace zoplin::platform::gtk {
namespace {

using namespace std::chrono_literals;

// GDBus checks incoming calls against this description, so a method or property has to be declared
// here before on_call or on_property can be asked for it.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// A StatusNotifier watcher and host on its own connection to the private bus.
struct Watcher {
  GDBusConnection* bus = nullptr;
  // Zero in object or name means nothing is held; stop() relies on that.
  guint object = 0;
  guint name = 0;
  // Both stay empty until an item registers, which is what the test waits for.
  std::string item_bus, item_path;

  // The item may register with an object path or with a bus name. A path such as "/a/b" is kept,
  // while anything else, such as ":1.5", means the default path. The bus name is taken from the
  // sender in both cases, so call() can reach the item either way.
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                      gpointer self) {
    auto* w = static_cast<Watcher*>(self);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      // The "&s" format lends a string owned by params, so it is copied into item_path before the
      // call returns.
      g_variant_get(params, "(&s)", &service);
      w->item_bus = sender;
      w->item_path = service[0] == '/' ? service : "/StatusNotifierItem";
    }
    // Neither declared method returns a value, so one empty reply serves both. Without it the
    // caller would wait until its timeout.
    g_dbus_method_invocation_return_value(call, nullptr);
  }
  // A host is reported as present from the start, since this object plays both parts. The last
  // return answers the item list, which stays empty whatever has registered.
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError**, gpointer) {
    std::string p = property;
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  void start(const std::string& address) {
    // A connection of its own, not the process's shared one, gives the watcher a unique name
    // separate from the indicator's. The message-bus flag makes GDBus greet the daemon, without
    // which no name could be owned.
    bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // There is no setter because each declared property is read-only.
    static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
    object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0],
                                               &vtable, this, nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the parsed tree
    // can go.
    g_dbus_node_info_unref(info);
    // The name is asked for after the object is registered, so whoever sees the name appear finds
    // the object already there.
    name = g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                        G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  // Clearing the ids lets the test stop the watcher early and the destructor call this again
  // without releasing anything twice. The connection itself stays open until the destructor.
  void stop() {
    if (name) g_bus_unown_name(name);
    if (object) g_dbus_connection_unregister_object(bus, object);
    name = object = 0;
  }
  ~Watcher() {
    stop();
    if (bus) g_object_unref(bus);
  }

  // A call to the item, answered while the main loop runs.
  GVariant* call(const std::string& path, const char* iface, const char* method, GVariant* args) {
    // The item lives in this same process and answers from the same main loop, so a blocking call
    // would wait for itself. The call is therefore asynchronous, with run_until turning the loop.
    // A failure or timeout gives null; otherwise the caller must unref the reply.
    GVariant* reply = nullptr;
    bool done = false;
    // A C callback cannot capture, so the addresses of the two locals travel through this struct.
    // They must outlive the callback: the call gives up after 5 seconds and the wait lasts 6.
    struct Pending {
      GVariant** reply;
      bool* done;
    } pending{&reply, &done};
    g_dbus_connection_call(
        bus, item_bus.c_str(), path.c_str(), iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          *p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          *p->done = true;
        },
        &pending);
    test::run_until([&] { return done; }, 6s);
    return reply;
  }
};

// The id of the first row labelled `label` in a layout (id, properties, children), or -1; its
// toggle-state in `state`.
int find_row(GVariant* layout, const std::string& label, int* state) {
  // Searches depth first, testing a row before its children. The state is written only for a
  // matching row that has a toggle-state, so the caller's starting value otherwise remains.
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &props, &children);
  int found = -1;
  const gchar* text = nullptr;
  // The text is borrowed from props and must be used before props is released.
  if (g_variant_lookup(props, "label", "&s", &text) && label == text) {
    found = id;
    if (state) g_variant_lookup(props, "toggle-state", "i", state);
  }
  // Children arrive each wrapped in a variant, so each is unwrapped before the recursion, and both
  // references are dropped. The loop ends as soon as a row is found.
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = find_row(child, label, state);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return found;
}

// One switch that starts on, and one radio row whose name holds an underscore, the character that
// menus read as an access-key mark.
TrayMenuModel indicator_model() {
  TrayMenuModel m;
  TrayRow news;
  news.kind = TrayRowKind::toggle;
  news.text = "news";
  news.switch_index = 1;
  news.on = true;
  TrayRow display;
  display.kind = TrayRowKind::action;
  display.text = "Dell_2";
  display.tag = 30;
  display.radio = true;
  display.value = "v1";
  // Moved in: the copies of an initializer list trip g++ 12's -Wmaybe-uninitialized at -O3.
  m.rows.push_back(std::move(news));
  m.rows.push_back(std::move(display));
  return m;
}

class TrayIndicator : public test::DesktopTest {};

TEST_F(TrayIndicator, TheMenuTravelsOverTheMenuProtocolAndTheHostIsFollowed) {
  test::TempDir dir;
  const auto address_file = dir.path() / "address";
  // The daemon prints its address to standard output, which goes to the file. It stays in the
  // foreground so that Background keeps hold of the process itself.
  test::Background daemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, -1,
                          address_file.string());
  std::string address;
  ASSERT_TRUE(test::run_until(
      [&] {
        // The file may be read while it is still being written; the closing newline shows that the
        // address is whole, and is cut off afterwards.
        address = test::read_file(address_file);
        return !address.empty() && address.back() == '\n';
      },
      5s));
  address.pop_back();
  // Set before the tray is made, so that a session-bus connection opened from here on reaches the
  // private daemon.
  test::ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", address.c_str());

  Watcher watcher;
  watcher.start(address);
  auto sink = std::make_shared<RecordingTraySink>();
  const auto icons = dir.path() / "icons";
  GtkTray tray(icons);
  tray.set_menu(indicator_model(), sink);
  tray.show();
  ASSERT_TRUE(test::run_until([&] { return !watcher.item_bus.empty(); }, 10s));
  EXPECT_TRUE(tray.on_indicator());

  // Get answers with a variant inside a tuple, hence the two releases. A failed call gives a text
  // that no expectation matches, so the failure is readable.
  auto item_text = [&](const char* property) {
    GVariant* reply = watcher.call(watcher.item_path, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
    if (!reply) return std::string("(no answer)");
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    std::string text = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return text;
  };
  // The host draws the pictures itself: it is told where the program's icons are.
  EXPECT_EQ(item_text("IconThemePath"), icons.string());
  EXPECT_EQ(item_text("IconName"), "zoplin-idle-symbolic");
  const std::string path = item_text("Menu");

  // Asks for the tree from the root, id 0, to any depth (-1), with an empty name list for all
  // properties. It gives -1 both when there is no answer and when no row has the label.
  auto layout_row = [&](const std::string& label, int* state) {
    GVariant* reply = watcher.call(path, "com.canonical.dbusmenu", "GetLayout",
                                   g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return -1;
    guint32 revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
    int id = find_row(layout, label, state);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return id;
  };
  // Starting from -1 shows that the 1 below was really sent by the row.
  int news_state = -1;
  int news = layout_row("news", &news_state);
  ASSERT_GE(news, 0);
  EXPECT_EQ(news_state, 1);
  // The underscore of the name survives the access-key rule: it travels doubled.
  EXPECT_GE(layout_row("Dell__2", nullptr), 0);

  // The click goes to the id the layout gave. The switch was on, so the sink must hear it turned
  // off.
  GVariant* sent =
      watcher.call(path, "com.canonical.dbusmenu", "Event",
                   g_variant_new("(isvu)", news, "clicked", g_variant_new_int32(0), 0));
  if (sent) g_variant_unref(sent);
  ASSERT_TRUE(test::run_until([&] { return !sink->calls.empty(); }, 5s));
  EXPECT_THAT(sink->calls, ::testing::ElementsAre("switch 1 off"));

  // The host goes away: the status icon takes the menu back.
  watcher.stop();
  ASSERT_TRUE(test::run_until([&] { return !tray.on_indicator(); }, 5s));
  EXPECT_EQ(tray.indicator_menu(), nullptr);
}

}  // namespace
}  // namespace zoplin::platform::gtk
