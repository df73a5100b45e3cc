// Dispatching the pages' commands.
#include "commands/dispatcher.hpp"

#include <fmt/format.h>

#include "commands/acl.hpp"
#include "util/log.hpp"

namespace zoplin::commands {

void Dispatcher::add(std::string name, Command command) {
  commands_.insert_or_assign(std::move(name), std::move(command));
}

bool Dispatcher::dispatch(App& app, const std::string& name, const json& args,
                          const platform::Reply& reply) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return false;
  try {
    it->second(app, args, reply);
  } catch (const std::exception& e) {
    util::log::errorf("commands", "{} failed: {}", name, e.what());
    reply(Err{"internal error"});
  } catch (...) {
    util::log::errorf("commands", "{} failed: unknown exception", name);
    reply(Err{"internal error"});
  }
  return true;
}

platform::PageCommandHandler page_command_handler(App& app, const Dispatcher& dispatcher) {
  return [&app, &dispatcher](platform::PageCall call, const platform::Reply& reply) {
    if (auto allowed = acl::check(call.window, call.uri, call.command); !allowed) {
      reply(std::move(allowed).take_error());
      return;
    }
    if (!dispatcher.dispatch(app, call.command, call.args, reply))
      reply(Err{fmt::format("Command {} not found", call.command)});
  };
}

}  // namespace zoplin::commands
