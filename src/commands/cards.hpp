// The overlay's card commands: the card on screen, the user's actions on it, fitting the panel
// to the page and closing the overlay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/args.hpp"
#include "context/app.hpp"
#include "db/cards.hpp"

namespace zoplin::commands {

class Dispatcher;

// Do-not-disturb from the overlay lasts at most a year; longer asks are cut to it.
inline constexpr std::uint64_t kMaxDndMinutes = 365ULL * 24 * 60;

struct CardActionArgs {
  std::string card_id;
  std::string action;
  static Result<CardActionArgs> read(const ArgReader& r);
};

struct DismissOverlayArgs {
  std::string mode;
  std::optional<std::uint64_t> minutes;
  // The card the page shows; absent or null when it shows none.
  std::optional<std::string> card_id;
  static Result<DismissOverlayArgs> read(const ArgReader& r);
};

struct ResizeOverlayArgs {
  double height = 0;
  static Result<ResizeOverlayArgs> read(const ArgReader& r);
};

std::optional<db::cards::ServedCard> get_current_card(App& app);

// Applies the action to the card on screen and answers the card served next, or none. Actions
// that change the store act only on the overlay's current card: a call for any other id (a stale
// page, a forged call) is logged and answered none. A failed event row is answered as the error.
Result<std::optional<db::cards::ServedCard>> card_action(App& app, const std::string& card_id,
                                                         const std::string& action);

// Closes the overlay, writing the bound wait's outcome; "dnd" also starts do-not-disturb for
// `minutes` (15 when not given, at most kMaxDndMinutes). The page names the card it shows
// (`shown`, none for none); a close that names another card than the one on screen, or none while
// one is, raced a newly bound wait and is logged and ignored, so that card stays shown.
void dismiss_overlay(App& app, const std::string& mode, std::optional<std::uint64_t> minutes,
                     const std::optional<std::string>& shown);

void resize_overlay(App& app, double height);

void register_card_commands(Dispatcher& d);

}  // namespace zoplin::commands
