// The whole command table: every group of commands registers itself here, one line each.
#pragma once

namespace zoplin::commands {

class Dispatcher;

void register_all(Dispatcher& d);

}  // namespace zoplin::commands
