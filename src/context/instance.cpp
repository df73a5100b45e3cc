// The once-set development flag, and whether this process is the instance.
#include "context/instance.hpp"

#include <atomic>

namespace zoplin::context::instance {
namespace {

// 0 unset, 1 false, 2 true.
std::atomic<int> flag{0};
std::atomic<bool> instance_lock{false};

}  // namespace

bool is_dev_identifier(std::string_view app_id) { return app_id.ends_with(".dev"); }

bool set_dev_once(bool dev) {
  int expected = 0;
  // The exchange succeeds only from 0, so the first caller decides, even among threads: after
  // set_dev_once(false) stores 1, set_dev_once(true) changes nothing and returns false.
  flag.compare_exchange_strong(expected, dev ? 2 : 1);
  return is_dev();
}

// Unset (0) reads the same as 1, so a port or name asked for before set_dev_once is the normal
// instance's.
bool is_dev() { return flag.load() == 2; }

void set_holds_instance_lock(bool held) { instance_lock.store(held); }
bool holds_instance_lock() { return instance_lock.load(); }

unsigned short daemon_port() { return is_dev() ? 4243 : 4242; }
std::string_view user_dir_name() { return is_dev() ? ".zoplin-dev" : ".zoplin"; }
std::string_view hook_script_name() { return is_dev() ? "zoplin-dev-hook.sh" : "zoplin-hook.sh"; }
std::string_view codex_script_name() {
  return is_dev() ? "zoplin-dev-codex-notify.sh" : "zoplin-codex-notify.sh";
}

}  // namespace zoplin::context::instance
