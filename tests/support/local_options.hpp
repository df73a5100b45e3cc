// Options for an App that starts up for real but stays local: refills pause on a given sleeper and
// fetch no feed, and the daemon serves on a free port.
#pragma once

#include <memory>

#include "context/app.hpp"
#include "daemon/server.hpp"
#include "runtime/sleeper.hpp"

namespace zoplin::test {

// `daemon` is the state served (the caller keeps it to read the port); a fresh one when null.
AppOptions local_options(runtime::Sleeper& sleeper,
                         std::shared_ptr<daemon::DaemonState> daemon = nullptr);

}  // namespace zoplin::test
