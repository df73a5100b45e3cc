// The program commands of the pages: a table of name to command that each group of commands
// registers into, the typed forms that read a call's arguments and run the work where their name
// says (on_main, in_lane, blocking), and the page handler with the permission check in front.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "commands/args.hpp"
#include "commands/switch_lanes.hpp"
#include "context/app.hpp"
#include "platform/page_bridge.hpp"

namespace zoplin::commands {

// A command's result, records in their field order, or its error text.
using platform::Answer;

// A command answers through the reply, at once or later from a task; a reply it drops is
// answered "cancelled". Called on the main thread.
using Command = std::function<void(App& app, const json& args, platform::Reply reply)>;

// Runs `work` and hands back its answer; an exception becomes "internal error", logged under the
// command's name.
Answer run_stopping_throws(const std::string& name, const std::function<Answer()>& work) noexcept;

// Runs `work` on the runtime's blocking pool and answers through the main thread, so the loop
// never waits for it. Without a runtime the call is answered "runtime not running".
void run_blocking(App& app, const std::string& name, const std::function<Answer()>& work,
                  const platform::Reply& reply);

class Dispatcher {
 public:
  // A second command of the same name replaces the first.
  void add(std::string name, Command command);

  // A command whose arguments `Args::read` takes from the call and whose `fn(App&, const Args&)`
  // answers an Answer, run on the main thread.
  template <class Args, class Fn>
  void on_main(std::string name, Fn fn) {
    add(name, [name, fn = std::move(fn)](App& app, const json& raw, const platform::Reply& reply) {
      auto args = Args::read(ArgReader(name, raw));
      if (!args) return reply(std::move(args).take_error());
      reply(run_stopping_throws(name, [&] { return fn(app, *args); }));
    });
  }

  // The same for a write of a file that one of the user's switches keeps: when
  // `lane_of(args, app)` names the switch's lane, the command runs in that lane on the blocking
  // pool, after the calls queued there before it; when it names none, on the main thread.
  template <class Args, class LaneOf, class Fn>
  void in_lane(std::string name, LaneOf lane_of, Fn fn) {
    add(name, [name, lane_of = std::move(lane_of), fn = std::move(fn)](
                  App& app, const json& raw, const platform::Reply& reply) {
      auto args = Args::read(ArgReader(name, raw));
      if (!args) return reply(std::move(args).take_error());
      if (SwitchLane* lane = std::invoke(lane_of, *args, app))
        return lane->submit(
            app, name, [&app, fn, a = std::move(*args)] { return fn(app, a); }, reply);
      reply(run_stopping_throws(name, [&] { return fn(app, *args); }));
    });
  }

  // The same, always on the blocking pool: the key store, hook installs, file and network work.
  template <class Args, class Fn>
  void blocking(std::string name, Fn fn) {
    add(name, [name, fn = std::move(fn)](App& app, const json& raw, platform::Reply reply) {
      auto args = Args::read(ArgReader(name, raw));
      if (!args) return reply(std::move(args).take_error());
      run_blocking(
          app, name, [&app, fn, a = std::move(*args)] { return fn(app, a); }, reply);
    });
  }

  // Runs the named command and answers true; false, answering nothing, for an unknown name
  // (compared exactly). Nothing a command throws leaves here: it is answered "internal error".
  bool dispatch(App& app, const std::string& name, const json& args,
                const platform::Reply& reply) const noexcept;

  bool has(std::string_view name) const { return commands_.find(name) != commands_.end(); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// The bridge's handler: answers "Command {name} not found" for a name the dispatcher does not
// know, then refuses what the window may not send. The dispatcher and the App outlive the
// handler.
platform::PageCommandHandler page_command_handler(App& app, const Dispatcher& dispatcher);

}  // namespace zoplin::commands
