// Dispatching the pages' commands, and the hop of blocking work to the pool and back.
#include "commands/dispatcher.hpp"

#include <exception>

#include <fmt/format.h>

#include "commands/acl.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"

namespace zoplin::commands {
namespace {

void log_throw(const std::string& name) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    util::log::errorf("commands", "{} failed: {}", name, e.what());
  } catch (...) {
    util::log::errorf("commands", "{} failed: unknown exception", name);
  }
}

}  // namespace

Answer run_stopping_throws(const std::string& name, const std::function<Answer()>& work) noexcept {
  try {
    return work();
  } catch (...) {
    log_throw(name);
  }
  return Err{"internal error"};
}

void run_blocking(App& app, const std::string& name, const std::function<Answer()>& work,
                  const platform::Reply& reply) {
  auto runtime = app.try_runtime();
  if (!runtime) return reply(Err{"runtime not running"});
  // A task the stopped runtime drops takes the last copy of the reply: the page gets "cancelled".
  runtime->spawn_blocking(fmt::format("command {}", name), [&app, name, work, reply] {
    Answer answer = run_stopping_throws(name, work);
    app.platform().main_thread->post_main([reply, answer] { reply(answer); });
  });
}

void Dispatcher::add(std::string name, Command command) {
  commands_.insert_or_assign(std::move(name), std::move(command));
}

bool Dispatcher::dispatch(App& app, const std::string& name, const json& args,
                          const platform::Reply& reply) const noexcept {
  auto it = commands_.find(name);
  if (it == commands_.end()) return false;
  try {
    it->second(app, args, reply);
  } catch (...) {
    log_throw(name);
    reply(Err{"internal error"});
  }
  return true;
}

platform::PageCommandHandler page_command_handler(App& app, const Dispatcher& dispatcher) {
  return [&app, &dispatcher](platform::PageCall call, const platform::Reply& reply) {
    // A name that is no command is answered so before any window's list is consulted: "Ping"
    // is not found, whichever window sends it.
    if (!dispatcher.has(call.command)) {
      reply(Err{fmt::format("Command {} not found", call.command)});
      return;
    }
    if (auto allowed = acl::check(call.window, call.uri, call.command); !allowed) {
      reply(std::move(allowed).take_error());
      return;
    }
    dispatcher.dispatch(app, call.command, call.args, reply);
  };
}

}  // namespace zoplin::commands
