// zoplin-service: the product's web service. Runs until SIGTERM or SIGINT, then drains.
#include <signal.h>

#include <cstdio>
#include <string>

#include "service/cli.hpp"
#include "service/service.hpp"
#include "util/log.hpp"

namespace {

using namespace zoplin;

// Every diagnostic passes here; the upstream key is cut out of any line that might carry it.
void install_redacting_sink(std::string key) {
  util::log::set_sink([key = std::move(key)](util::log::Stream stream, const std::string& line) {
    std::string text = line;
    for (auto at = text.find(key); !key.empty() && at != std::string::npos; at = text.find(key))
      text.replace(at, key.size(), "[redacted]");
    text += '\n';
    std::FILE* out = stream == util::log::Stream::err ? stderr : stdout;
    std::fputs(text.c_str(), out);
    std::fflush(out);
  });
}

int run(int argc, char** argv) {
  auto options = service::parse_options({argv + 1, static_cast<std::size_t>(argc - 1)});
  if (!options) {
    std::fprintf(stderr, "zoplin-service: %s\n%s", options.error().c_str(), service::kUsage);
    return 2;
  }
  if (options->help) {
    std::fputs(service::kUsage, stdout);
    return 0;
  }
  auto config = service::load_config(options->config, service::process_env());
  if (!config) {
    std::fprintf(stderr, "zoplin-service: %s\n", config.error().c_str());
    return 2;
  }
  if (options->listen) config->listen = *options->listen;
  install_redacting_sink(config->upstream.api_key);

  // Blocked before any thread starts, so only sigwait below ever sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto running = service::Service::start(std::move(*config));
  if (!running) {
    util::log::errorf("service", "start failed: {}", running.error());
    return 1;
  }
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  util::log::infof("service", "signal {}: draining", signal_number);
  (*running)->drain();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zoplin-service: %s\n", e.what());
    return 1;
  }
}
