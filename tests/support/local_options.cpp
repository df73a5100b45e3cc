// The options of a local App.
#include "support/local_options.hpp"

#include <cstdint>

#include "buffer/refill.hpp"

namespace zoplin::test {

// Builds options that point at the caller's sleeper, which must outlive their use; a null daemon
// is replaced by a state made with port 0.
AppOptions local_options(runtime::Sleeper& sleeper, std::shared_ptr<daemon::DaemonState> daemon) {
  if (!daemon) daemon = std::make_shared<daemon::DaemonState>(std::uint16_t{0});
  return AppOptions{.sleeper = &sleeper,
                    .daemon_state = std::move(daemon),
                    .refill_sources = std::make_shared<buffer::RefillSources>()};
}

}  // namespace zoplin::test
