// Building the GTK menu from the rows, and its switch rows.
#include "platform/gtk/gtk_tray_menu.hpp"

#include <exception>

#include "util/log.hpp"

namespace zoplin::platform::gtk {
namespace {

// Turns the rows of a tray menu into GTK items and carries the user's choices back to the sink. An
// action or switch row gets a heap record whose address is the callback data of its item's
// signals, so the records have to outlive the widgets. Choices leave through to_sink, while
// set_mark and set_switch bring the program's state in without reporting it. A custom switch is
// moved by a frame callback that runs only while its area is mapped and its slide is moving; a
// plain one is an ordinary check item.
constexpr int kRowLabelWidth = 160;

// The sink's calls behind the exception barrier of a GTK callback.
template <class F>
void to_sink(const std::weak_ptr<TrayMenuSink>& weak, F&& call) noexcept {
  // GTK calls from C code, which an exception must not unwind through. The locked pointer keeps
  // the sink alive for the call; once the sink is gone the choice is dropped silently.
  try {
    if (auto sink = weak.lock()) call(*sink);
  } catch (const std::exception& e) {
    util::log::errorf("tray", "menu action failed: {}", e.what());
  } catch (...) {
    util::log::error("tray", "menu action failed: unknown exception");
  }
}

bool activates_row(guint key) {
  return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter ||
         key == GDK_KEY_space || key == GDK_KEY_KP_Space;
}

}  // namespace

GtkTrayMenu::GtkTrayMenu(const TrayMenuModel& model, std::weak_ptr<TrayMenuSink> sink,
                         MenuStyle style)
    : style_(style), menu_(GObjectPtr<GtkWidget>::ref(gtk_menu_new())), sink_(std::move(sink)) {
  add_rows(menu_.get(), model.rows);
  g_signal_connect(menu_.get(), "key-press-event", G_CALLBACK(on_menu_key), this);
  g_signal_connect(menu_.get(), "hide", G_CALLBACK(on_hide), this);
  gtk_widget_show_all(menu_.get());
  // shown() reads the visible flag, so a menu just built has to be left hidden. No closing is
  // reported here, as on_hidden_ is still empty.
  gtk_widget_hide(menu_.get());
}

GtkTrayMenu::~GtkTrayMenu() {
  // The tick callbacks hold the addresses of the switch records, so they go first. The menu's
  // handlers are cut next, so that destroying it reports no closing, and the widgets are destroyed
  // here in the body, while the records their signals point to still exist.
  for (auto& s : switches_) stop_ticking(*s);
  g_signal_handlers_disconnect_by_data(menu_.get(), this);
  gtk_widget_destroy(menu_.get());
}

// Submenus are filled by recursion, and their rows land in the same actions_ and switches_, so
// set_mark and set_switch reach a row at any depth.
void GtkTrayMenu::add_rows(GtkWidget* menu, const std::vector<TrayRow>& rows) {
  for (const auto& row : rows) {
    GtkWidget* item = nullptr;
    switch (row.kind) {
      case TrayRowKind::separator:
        item = gtk_separator_menu_item_new();
        break;
      case TrayRowKind::info:
        item = labelled(gtk_menu_item_new(), row.text);
        gtk_widget_set_sensitive(item, FALSE);
        break;
      case TrayRowKind::toggle:
        item = make_switch(row);
        break;
      case TrayRowKind::action:
        item = make_action(row);
        break;
      case TrayRowKind::submenu: {
        item = labelled(gtk_menu_item_new(), row.text);
        GtkWidget* sub = gtk_menu_new();
        add_rows(sub, row.children);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        break;
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
}

GtkWidget* GtkTrayMenu::make_action(const TrayRow& row) {
  // A check item drawn as a radio mark, not a GtkRadioMenuItem: a group may have no row marked.
  GtkWidget* item = nullptr;
  // A row with neither flag becomes a plain item, which set_mark later passes over; a radio row
  // that is off still becomes a check item, so it can be marked later.
  if (row.radio || row.on) {
    item = labelled(gtk_check_menu_item_new(), row.text);
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), row.radio);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), row.on);
  } else {
    item = labelled(gtk_menu_item_new(), row.text);
  }
  auto action = std::make_unique<Action>(Action{this, row.tag, row.value, item, 0});
  // Connected after the mark is set, which emits "activate" on a check item.
  action->handler = g_signal_connect(item, "activate", G_CALLBACK(on_activate), action.get());
  // The map owns the record and the handler keeps only its address, so a tag must stand on one row
  // of the whole menu, submenus included.
  actions_[row.tag] = std::move(action);
  return item;
}

GtkWidget* GtkTrayMenu::labelled(GtkWidget* item, const std::string& text) const {
  if (style_ == MenuStyle::plain) {
    // With underlines on, GTK reads a doubled underscore as one literal underscore, so the escaped
    // text shows as it was written.
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(item), TRUE);
    gtk_menu_item_set_label(GTK_MENU_ITEM(item), escaped(text).c_str());
  } else {
    gtk_menu_item_set_label(GTK_MENU_ITEM(item), text.c_str());
  }
  return item;
}

// "my_file" becomes "my__file". Going byte by byte is right for UTF-8 too, where no multibyte
// character contains the underscore's byte.
std::string GtkTrayMenu::escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

GtkWidget* GtkTrayMenu::make_check_switch(std::unique_ptr<Switch> s, const std::string& text) {
  s->item = labelled(gtk_check_menu_item_new(), text);
  // Set before the handler is connected, since turning the item on emits "activate" and would
  // reach the sink as a choice.
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(s->item), s->slide.on());
  s->handler = g_signal_connect(s->item, "activate", G_CALLBACK(on_check_switch), s.get());
  // Read before the move, which leaves s empty.
  GtkWidget* item = s->item;
  switches_.push_back(std::move(s));
  return item;
}

GtkWidget* GtkTrayMenu::make_switch(const TrayRow& row) {
  auto s = std::make_unique<Switch>(Switch{this, row.switch_index, SwitchSlide(row.on)});
  if (style_ == MenuStyle::plain) return make_check_switch(std::move(s), row.text);
  s->item = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* label = gtk_label_new(row.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_size_request(label, kRowLabelWidth, -1);
  gtk_widget_set_hexpand(label, TRUE);
  s->area = gtk_drawing_area_new();
  gtk_widget_set_size_request(s->area, kSwitchWidth, kSwitchHeight);
  gtk_widget_set_valign(s->area, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(box), s->area, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(s->item), box);
  // The drawing area never sees the menu's button events: the item takes them.
  g_signal_connect(s->item, "button-release-event", G_CALLBACK(on_switch_release), s.get());
  g_signal_connect(s->item, "activate", G_CALLBACK(on_switch_activate), s.get());
  g_signal_connect(s->area, "draw", G_CALLBACK(on_draw), s.get());
  g_signal_connect(s->area, "map", G_CALLBACK(on_map), s.get());
  g_signal_connect(s->area, "unmap", G_CALLBACK(on_unmap), s.get());
  GtkWidget* item = s->item;
  switches_.push_back(std::move(s));
  return item;
}

// Touches this one row: the rows are not grouped in GTK, so the caller also clears the mark of the
// row chosen before. An unknown tag is ignored.
void GtkTrayMenu::set_mark(std::int64_t tag, bool on) {
  auto it = actions_.find(tag);
  if (it == actions_.end() || !GTK_IS_CHECK_MENU_ITEM(it->second->item)) return;
  auto& a = *it->second;
  g_signal_handler_block(a.item, a.handler);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(a.item), on);
  g_signal_handler_unblock(a.item, a.handler);
}

void GtkTrayMenu::set_switch(std::size_t index, bool on) {
  for (auto& s : switches_) {
    if (s->index != index) continue;
    s->slide.set_on(on);
    // Zero for a custom switch, whose item has no check mark to set; the plain kind has no area,
    // so start_ticking returns at once for it.
    if (s->handler) {
      g_signal_handler_block(s->item, s->handler);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(s->item), on);
      g_signal_handler_unblock(s->item, s->handler);
    }
    start_ticking(*s);
  }
}

const SwitchSlide* GtkTrayMenu::slide(std::size_t index) const {
  for (const auto& s : switches_)
    if (s->index == index) return &s->slide;
  return nullptr;
}

GtkWidget* GtkTrayMenu::switch_item(std::size_t index) const {
  for (const auto& s : switches_)
    if (s->index == index) return s->item;
  return nullptr;
}

GtkWidget* GtkTrayMenu::action_item(std::int64_t tag) const {
  auto it = actions_.find(tag);
  return it == actions_.end() ? nullptr : it->second->item;
}

void GtkTrayMenu::flip(Switch& s) {
  bool on = !s.slide.on();
  // Turned before the sink is told, so a set_switch made during that call has the last word.
  s.slide.set_on(on);
  start_ticking(s);
  // The sink may set the switch back (a failed write), which only turns the slide around.
  to_sink(sink_, [&](TrayMenuSink& sink) { sink.toggle_switch(s.index, on); });
}

void GtkTrayMenu::start_ticking(Switch& s) {
  if (!s.area) return;
  // Only a mapped switch is on screen; an unmapped one starts when it is mapped again.
  if (s.tick || !s.slide.moving() || !gtk_widget_get_mapped(s.area)) return;
  // Zero means no frame seen yet; a time left from an earlier slide would make this one jump by
  // the whole pause.
  s.last_frame = 0;
  s.tick = gtk_widget_add_tick_callback(s.area, on_tick, &s, nullptr);
}

// The slide keeps its place, and on_map resumes it if it was still moving.
void GtkTrayMenu::stop_ticking(Switch& s) {
  if (!s.tick) return;
  gtk_widget_remove_tick_callback(s.area, s.tick);
  s.tick = 0;
}

// Asks the top menu alone; nullptr when its selection is empty or is not a switch row.
GtkTrayMenu::Switch* GtkTrayMenu::selected_switch() const {
  GtkWidget* selected = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu_.get()));
  for (const auto& s : switches_)
    if (s->item == selected) return s.get();
  return nullptr;
}

// A check item reports the same way whether the click turned its mark on or off: the sink gets the
// tag and value, not the state.
void GtkTrayMenu::on_activate(GtkMenuItem*, gpointer data) {
  auto* a = static_cast<Action*>(data);
  to_sink(a->owner->sink_, [&](TrayMenuSink& sink) { sink.on_action(a->tag, a->value); });
}

gboolean GtkTrayMenu::on_switch_release(GtkWidget*, GdkEventButton*, gpointer data) {
  auto* s = static_cast<Switch*>(data);
  s->owner->flip(*s);
  return TRUE;  // handled: the menu stays open
}

void GtkTrayMenu::on_switch_activate(GtkMenuItem*, gpointer data) {
  // Reached only by ways that close the menu anyway (an accessibility action, say).
  auto* s = static_cast<Switch*>(data);
  s->owner->flip(*s);
}

void GtkTrayMenu::on_check_switch(GtkMenuItem* item, gpointer data) {
  // The check item has turned itself already; its state is the flip.
  auto* s = static_cast<Switch*>(data);
  bool on = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
  // Replaced outright, because a plain row has no ticks to move a slide along.
  s->slide = SwitchSlide(on);
  to_sink(s->owner->sink_, [&](TrayMenuSink& sink) { sink.toggle_switch(s->index, on); });
}

gboolean GtkTrayMenu::on_menu_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<GtkTrayMenu*>(data);
  // FALSE leaves the key to GTK, which moves the selection or activates other rows; TRUE below
  // keeps GTK from activating the switch row and closing the menu.
  if (!activates_row(event->keyval)) return FALSE;
  auto* s = self->selected_switch();
  if (!s) return FALSE;
  self->flip(*s);
  return TRUE;
}

gboolean GtkTrayMenu::on_draw(GtkWidget* area, cairo_t* cr, gpointer data) {
  auto* s = static_cast<Switch*>(data);
  draw_switch(cr, gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area),
              s->slide.progress());
  return TRUE;
}

void GtkTrayMenu::on_map(GtkWidget*, gpointer data) {
  auto* s = static_cast<Switch*>(data);
  s->owner->start_ticking(*s);
}

void GtkTrayMenu::on_unmap(GtkWidget*, gpointer data) {
  auto* s = static_cast<Switch*>(data);
  s->owner->stop_ticking(*s);
}

gboolean GtkTrayMenu::on_tick(GtkWidget* area, GdkFrameClock* clock, gpointer data) {
  auto* s = static_cast<Switch*>(data);
  gint64 now = gdk_frame_clock_get_frame_time(clock);
  // The first frame only sets the start: the slide goes by elapsed time, not by frames.
  if (s->last_frame) s->slide.advance(static_cast<double>(now - s->last_frame) / 1e6);
  s->last_frame = now;
  // Queued before the check for the end, so the resting position is painted too.
  gtk_widget_queue_draw(area);
  if (s->slide.moving()) return G_SOURCE_CONTINUE;
  // GTK drops the callback on G_SOURCE_REMOVE; clearing the id lets start_ticking add a new one
  // and keeps stop_ticking from removing it twice.
  s->tick = 0;
  return G_SOURCE_REMOVE;
}

void GtkTrayMenu::on_hide(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkTrayMenu*>(data);
  // Runs inside the menu's "hide" emission, so GTK is still working on the widget during the call.
  if (self->on_hidden_) self->on_hidden_();
}

}  // namespace zoplin::platform::gtk
