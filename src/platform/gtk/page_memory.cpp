// Choosing the pages' painting and script engine before the web process is started.
#include "platform/gtk/page_memory.hpp"

#include <glib.h>

namespace zoplin::platform::gtk {

void set_page_process_environment() {
  // Skia's GPU painting keeps the textures of every surface it drew in a cache that only a
  // browser's memory pressure empties: each card shown and the panel drawn once left the web
  // process about 100 MB larger by the end of a day. Three small pages paint in a few
  // milliseconds on the CPU.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // The pages' scripts are small and run on clicks and events: the interpreter answers them in
  // well under a frame, and without the compilers the process keeps no machine code for them and
  // starts no compiler threads (about 10 MB less).
  g_setenv("JSC_useJIT", "false", FALSE);
}

}  // namespace zoplin::platform::gtk
