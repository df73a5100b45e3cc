// GTK's and GDK's own warnings and criticals while it lives: what they print, as a user would see
// it on the terminal, is kept here as well.
#pragma once

#include <string>
#include <vector>

#include <glib.h>

namespace zoplin::test {

class GtkComplaints {
 public:
  GtkComplaints() {
    for (const char* domain : kDomains)
      handlers_.push_back(g_log_set_handler(
          domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
          on_message, this));
  }
  ~GtkComplaints() {
    for (std::size_t i = 0; i < handlers_.size(); ++i)
      g_log_remove_handler(kDomains[i], handlers_[i]);
  }
  GtkComplaints(const GtkComplaints&) = delete;
  GtkComplaints& operator=(const GtkComplaints&) = delete;
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  static constexpr const char* kDomains[] = {"Gdk", "Gtk"};
  static void on_message(const gchar* domain, GLogLevelFlags level, const gchar* text,
                         gpointer self) {
    static_cast<GtkComplaints*>(self)->messages_.push_back(std::string(domain) + ": " + text);
    g_log_default_handler(domain, level, text, nullptr);
  }
  std::vector<guint> handlers_;
  std::vector<std::string> messages_;
};

}  // namespace zoplin::test
