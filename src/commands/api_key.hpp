// The API key commands. The key store talks D-Bus and may wait for an unlock prompt, so each
// command runs on the blocking pool.
#pragma once

#include <optional>
#include <string>

#include "commands/args.hpp"
#include "context/app.hpp"

namespace zoplin::commands {

class Dispatcher;

struct ApiKeyStatus {
  bool present = false;
  std::optional<std::string> masked;
};
void to_json(ordered_json& out, const ApiKeyStatus& status);

struct SetApiKeyArgs {
  std::string key;
  static Result<SetApiKeyArgs> read(const ArgReader& r);
};

ApiKeyStatus get_api_key_status(App& app);

// Stores the key trimmed of Unicode white space; "API key is empty" when nothing is left.
Result<void> set_api_key(App& app, std::string_view key);

void register_api_key_commands(Dispatcher& d);

}  // namespace zoplin::commands
