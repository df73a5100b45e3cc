// Commands from the pages: each call names its window, the page's address, the command and its
// arguments, and carries a reply that is answered exactly once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zoplin::platform {

// The answer to one page call. Copies share one answer: the first one given wins and later ones
// are ignored. When the last copy goes unanswered (a task dropped by a stopped runtime, a handler
// that forgot), the page gets the error "cancelled". Any thread; the sink given at construction
// hops to the main thread itself. An answer keeps the field order of the records it holds.
using Answer = Result<ordered_json>;
class Reply {
 public:
  using Sink = std::function<void(Answer)>;
  explicit Reply(Sink sink);

  void operator()(Answer answer) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct PageCall {
  std::string window;  // the label of the calling window
  std::string uri;     // the address of the page that sent it
  std::string command;
  json args;
};

// What the pages' commands reach; the shell sets it once at start-up. Main thread.
using PageCommandHandler = std::function<void(PageCall call, Reply reply)>;

// The bridge from the pages to the native side.
class PageBridge {
 public:
  virtual ~PageBridge() = default;
  // Replaces the handler; calls that arrive without one are answered with an error. Main thread.
  virtual void set_command_handler(PageCommandHandler handler) = 0;
};

}  // namespace zoplin::platform
