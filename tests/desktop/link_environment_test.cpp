// The environment of a program a link is opened in: what was set for the pages' web process stays
// with it, and the browser gets the user's own environment, also after an update's restart (an
// exec that hands the variables on).
#include <algorithm>
#include <map>
#include <optional>

#include <glib.h>
#include <gmock/gmock.h>

#include "platform/gtk/gio_link_opener.hpp"
#include "platform/gtk/page_process_environment.hpp"

namespace zoplin::platform::gtk {
namespace {

using ::testing::Contains;

const char* const kNames[] = {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "JSC_useJIT",
                              "ZOPLIN_PAGE_ENVIRONMENT"};

// Puts the variables back as the test found them.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (const char* name : kNames)
      if (const char* v = g_getenv(name)) saved_[name] = v;
  }
  ~SavedEnvironment() {
    for (const char* name : kNames) {
      auto it = saved_.find(name);
      if (it == saved_.end())
        g_unsetenv(name);
      else
        g_setenv(name, it->second.c_str(), TRUE);
    }
  }

 private:
  std::map<std::string, std::string> saved_;
};

// The variable's value in the environment a link's program is started with.
std::optional<std::string> launched_value(const char* name) {
  auto context = link_launch_context();
  gchar** env = g_app_launch_context_get_environment(context.get());
  const gchar* value = g_environ_getenv(env, name);
  std::optional<std::string> out;
  if (value) out = value;
  g_strfreev(env);
  return out;
}

TEST(LinkEnvironment, TheBrowserGetsTheUsersEnvironmentWithoutThePagesSettings) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> before;
    std::vector<std::string> ours;                // without the variable that names them
    std::map<std::string, std::string> launched;  // what the link's program gets ("" = unset)
  };
  const std::vector<Case> cases = {
      {"nothing set by the user",
       {},
       {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "JSC_useJIT"},
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", ""}, {"JSC_useJIT", ""}}},
      {"the user's own value is kept, for the pages and the browser",
       {{"JSC_useJIT", "true"}},
       {"WEBKIT_SKIA_ENABLE_CPU_RENDERING"},
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", ""}, {"JSC_useJIT", "true"}}},
      {"the restart into an update inherits what the run before set",
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
        {"JSC_useJIT", "false"},
        {"ZOPLIN_PAGE_ENVIRONMENT", "WEBKIT_SKIA_ENABLE_CPU_RENDERING,JSC_useJIT"}},
       {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "JSC_useJIT"},
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", ""}, {"JSC_useJIT", ""}}},
  };
  for (const auto& c : cases) {
    SavedEnvironment saved;
    for (const char* name : kNames) g_unsetenv(name);
    for (const auto& [name, value] : c.before) g_setenv(name.c_str(), value.c_str(), TRUE);
    g_setenv("ZOPLIN_TEST_KEPT", "yes", TRUE);

    set_page_process_environment();
    auto names = page_process_variables();
    EXPECT_THAT(names, Contains("ZOPLIN_PAGE_ENVIRONMENT")) << c.what;
    names.erase(std::remove(names.begin(), names.end(), "ZOPLIN_PAGE_ENVIRONMENT"), names.end());
    EXPECT_EQ(names, c.ours) << c.what;
    // The pages' process gets the settings, or the user's own values.
    EXPECT_STREQ(g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"),
                 c.before.count("WEBKIT_SKIA_ENABLE_CPU_RENDERING")
                     ? c.before.at("WEBKIT_SKIA_ENABLE_CPU_RENDERING").c_str()
                     : "1")
        << c.what;
    EXPECT_STREQ(g_getenv("JSC_useJIT"),
                 c.before.count("JSC_useJIT") ? c.before.at("JSC_useJIT").c_str() : "false")
        << c.what;

    for (const auto& [name, value] : c.launched)
      EXPECT_EQ(launched_value(name.c_str()).value_or(""), value) << c.what << ": " << name;
    EXPECT_EQ(launched_value("ZOPLIN_PAGE_ENVIRONMENT"), std::nullopt) << c.what;
    EXPECT_EQ(launched_value("ZOPLIN_TEST_KEPT").value_or(""), "yes") << c.what;
    g_unsetenv("ZOPLIN_TEST_KEPT");
  }
}

}  // namespace
}  // namespace zoplin::platform::gtk
