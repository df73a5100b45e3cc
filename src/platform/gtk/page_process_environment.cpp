// Choosing the pages' painting and script engine before the web process is started.
#include "platform/gtk/page_process_environment.hpp"

#include <algorithm>
#include <string_view>

#include <glib.h>

namespace zoplin::platform::gtk {
namespace {

// Names the variables below that a run of ours set, across the exec of an update's restart.
constexpr const char* kOursVariable = "ZOPLIN_PAGE_ENVIRONMENT";

std::vector<std::string>& ours() {
  static std::vector<std::string> names;
  return names;
}

// Sets `name` unless the user did; remembers it as ours when we set it now or an earlier run of
// ours did.
void set_ours(const char* name, const char* value, const std::vector<std::string>& inherited) {
  const bool inherited_ours =
      std::find(inherited.begin(), inherited.end(), name) != inherited.end();
  if (g_getenv(name) && !inherited_ours) return;
  g_setenv(name, value, inherited_ours ? FALSE : TRUE);
  ours().emplace_back(name);
}

}  // namespace

void set_page_process_environment() {
  std::vector<std::string> inherited;
  if (const char* list = g_getenv(kOursVariable)) {
    gchar** names = g_strsplit(list, ",", -1);
    for (gchar** n = names; *n; ++n) inherited.emplace_back(*n);
    g_strfreev(names);
  }
  ours().clear();
  // Skia's GPU painting keeps the textures of every surface it drew in a cache that only a
  // browser's memory pressure empties: each card shown and the panel drawn once left the web
  // process about 100 MB larger by the end of a day. Three small pages paint in a few
  // milliseconds on the CPU.
  set_ours("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", inherited);
  // The pages' scripts are small and run on clicks and events: the interpreter answers them in
  // well under a frame, and without the compilers the process keeps no machine code for them and
  // starts no compiler threads (about 10 MB less).
  set_ours("JSC_useJIT", "false", inherited);
  std::string list;
  for (const auto& name : ours()) list += (list.empty() ? "" : ",") + name;
  if (list.empty())
    g_unsetenv(kOursVariable);
  else
    g_setenv(kOursVariable, list.c_str(), TRUE);
}

std::vector<std::string> page_process_variables() {
  std::vector<std::string> names = ours();
  names.emplace_back(kOursVariable);
  return names;
}

}  // namespace zoplin::platform::gtk
