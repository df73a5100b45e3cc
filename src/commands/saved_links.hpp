// The saved-links commands: the links saved from cards for later, newest first, and removing one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/args.hpp"
#include "context/app.hpp"

namespace zoplin::commands {

class Dispatcher;

inline constexpr int kMaxSavedLinks = 200;

// The link keeps its URL and time when its card is gone; the card's fields are then null.
struct SavedLink {
  std::string id;
  std::optional<std::string> title;      // the card's front
  std::optional<std::string> card_type;  // the card's kind
  std::optional<std::string> back;       // never for news cards
  std::string url;
  std::string saved_at;
};
void to_json(ordered_json& out, const SavedLink& link);

struct DeleteSavedLinkArgs {
  std::string id;
  static Result<DeleteSavedLinkArgs> read(const ArgReader& r);
};

// The newest kMaxSavedLinks links; empty when the store cannot be read.
std::vector<SavedLink> get_saved_links(App& app);

// Removes the link; an unknown id or a failed statement removes nothing.
void delete_saved_link(App& app, const std::string& id);

void register_saved_link_commands(Dispatcher& d);

}  // namespace zoplin::commands
