// The development instance: an application identifier ending in ".dev" runs beside the normal
// one with its own port, per-user directory and hook script names.
#pragma once

#include <string_view>

namespace zoplin::context::instance {

// True exactly when the identifier ends with ".dev" (case-sensitive).
bool is_dev_identifier(std::string_view app_id);

// Sets the process-wide flag unless it is already set; returns the value in force afterwards.
bool set_dev_once(bool dev);

// The flag; false while it is not set.
bool is_dev();

// True while this process holds the single-instance lock of its data directory: no other copy of
// ours runs beside it, so what holds its port, or wrote its token file, is not a running copy.
void set_holds_instance_lock(bool held);
bool holds_instance_lock();

// Values selected by the flag.
unsigned short daemon_port();          // 4242, or 4243
std::string_view user_dir_name();      // ".zoplin", or ".zoplin-dev"
std::string_view hook_script_name();   // "zoplin-hook.sh", or "zoplin-dev-hook.sh"
std::string_view codex_script_name();  // "zoplin-codex-notify.sh", or "zoplin-dev-…"

}  // namespace zoplin::context::instance
