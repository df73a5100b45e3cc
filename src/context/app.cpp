// The application context's construction and teardown, where the fixed state's types are whole.
#include "context/app.hpp"

#include <cstdio>
#include <cstdlib>

#include "context/instance.hpp"
#include "runtime/sleeper.hpp"
#include "util/clock.hpp"

namespace zoplin::context {

// Builds the application context from its platform and options, and ends the process with the
// state's name on stderr when required managed state is missing.
void missing_state(const char* name) {
  std::fprintf(stderr, "[zoplin] managed state missing: %s\n", name);
  std::abort();
}

// `dev_instance_` reads the member `app_id_` because the parameter has been moved from, so
// `app_id_` must stay declared first. A null clock or sleeper selects the real one.
App::App(platform::Platform platform, std::string app_id, AppOptions options)
    : platform_(std::move(platform)),
      app_id_(std::move(app_id)),
      dev_instance_(instance::is_dev_identifier(app_id_)),
      clock_(options.clock ? options.clock : &util::system_clock()),
      sleeper_(options.sleeper ? options.sleeper : &runtime::real_sleeper()),
      refill_sources_(std::move(options.refill_sources)) {
  if (options.daemon_state) daemon_.set(std::move(options.daemon_state));
}

App::~App() = default;

}  // namespace zoplin::context
