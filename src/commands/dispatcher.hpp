// The program commands of the pages by name, and the handler that puts the permission check and
// the exception barrier in front of them.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "context/app.hpp"
#include "platform/page_bridge.hpp"

namespace zoplin::commands {

// A command answers through the reply, at once or later from a task; a reply it drops is
// answered "cancelled". Runs on the main thread.
using Command = std::function<void(App& app, const json& args, platform::Reply reply)>;

class Dispatcher {
 public:
  // A second command of the same name replaces the first.
  void add(std::string name, Command command);
  // Runs the named command and answers true; false, answering nothing, for an unknown name.
  // A command that throws is answered "internal error".
  bool dispatch(App& app, const std::string& name, const json& args,
                const platform::Reply& reply) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// The bridge's handler: refuses what the window may not send, answers "Command {name} not found"
// for a name the dispatcher does not know. The dispatcher and the App outlive the handler.
platform::PageCommandHandler page_command_handler(App& app, const Dispatcher& dispatcher);

}  // namespace zoplin::commands
