// The deck commands: the decks with their switch, and switching one deck off or on through the
// `disabled_decks` setting.
#pragma once

#include <string>
#include <vector>

#include "commands/args.hpp"
#include "context/app.hpp"
#include "db/sqlite.hpp"

namespace zoplin::commands {

class Dispatcher;

struct DeckInfo {
  std::string id;
  std::string name;
  std::string usecase;
  bool enabled = true;
};
void to_json(ordered_json& out, const DeckInfo& deck);

struct SetDeckEnabledArgs {
  std::string deck_id;
  bool enabled = true;
  static Result<SetDeckEnabledArgs> read(const ArgReader& r);
};

// The deck ids of `disabled_decks`; empty for a missing row, text that is not JSON or JSON that
// is not an array of texts. Runs under the caller's Db lock.
std::vector<std::string> read_disabled_decks(db::Conn& conn);

// Every deck but the stubs, by usecase and name.
std::vector<DeckInfo> get_decks(App& app);

// Removes every entry equal to the id (on), or appends it unless present (off).
Result<void> set_deck_enabled(App& app, const std::string& deck_id, bool enabled);

void register_deck_commands(Dispatcher& d);

}  // namespace zoplin::commands
