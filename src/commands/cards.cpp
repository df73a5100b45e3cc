// The card and overlay commands over the overlay state, the card gestures and the serve path.
#include "commands/cards.hpp"

#include <array>
#include <chrono>

#include "buffer/serve.hpp"
#include "cards/gestures.hpp"
#include "cards/srs.hpp"
#include "commands/dispatcher.hpp"
#include "db/db.hpp"
#include "overlay/panel.hpp"
#include "overlay/state.hpp"
#include "settings/dnd.hpp"
#include "settings/store.hpp"
#include "tray/menu.hpp"
#include "util/log.hpp"
#include "util/time.hpp"

namespace zoplin::commands {
namespace {

using db::cards::ServedCard;
using Wait = std::optional<std::string>;

// What card_action does once the work is done: answer no card and leave the current one in place,
// or look for the next card of the same wait.
enum class Then { answer_none, serve_next };

// The statements of one action on the locked store, for the card on screen.
using Work = Result<void> (*)(db::Conn&, const std::string& card, const Wait& wait,
                              const util::Clock& clock);

// One row of the action table. A row with work is bound to the card on screen and runs under the
// Db lock; what follows it is set separately.
struct Action {
  std::string_view name;
  Work work;  // null: the action touches no row and needs no card on screen
  Then then;
};

Result<void> flip(db::Conn& c, const std::string& card, const Wait& wait, const util::Clock& clk) {
  return cards::record_card_event(c, card, wait, "flipped", clk);
}

Result<void> report(db::Conn& c, const std::string& card, const Wait& wait,
                    const util::Clock& clk) {
  // Suppression failing leaves the card in the pool; the report itself is what the user sees.
  if (auto r = db::cards::suppress_card(c, card); !r)
    util::log::infof("cmd", "report: suppression failed: {}", r.error());
  return cards::record_card_event(c, card, wait, "report", clk);
}

Result<void> complete(db::Conn& c, const std::string& card, const Wait& wait,
                      const util::Clock& clk) {
  // A failed rescheduling is only logged, so the completion is still recorded; the event row alone
  // decides whether the action succeeds.
  if (auto r = cards::schedule_after_complete(c, card, clk); !r)
    util::log::infof("cmd", "complete: rescheduling failed: {}", r.error());
  return cards::record_card_event(c, card, wait, "completed", clk);
}

Result<void> tap_skip(db::Conn& c, const std::string& card, const Wait& wait,
                      const util::Clock& clk) {
  return cards::apply_tap_skip(c, card, wait, clk);
}

Result<void> save_later(db::Conn& c, const std::string& card, const Wait& wait,
                        const util::Clock& clk) {
  return cards::apply_save_later(c, card, wait, clk);
}

Result<void> longpress_skip(db::Conn& c, const std::string& card, const Wait& wait,
                            const util::Clock& clk) {
  // On success this gives a kind that no caller here needs, so it is dropped and only the error is
  // passed on, to fit the Work signature.
  auto kind = cards::apply_longpress_skip(c, card, wait, clk);
  if (!kind) return std::move(kind).take_error();
  return ok();
}

// prev has no effect but needs its row, or it would be logged as unknown. Keep the size equal to
// the number of rows: more rows than that do not compile, and fewer leave entries with an empty
// name, which an empty action would match.
constexpr std::array<Action, 8> kActions{{
    {"flip", flip, Then::answer_none},
    {"prev", nullptr, Then::answer_none},
    {"next", nullptr, Then::serve_next},
    {"report", report, Then::serve_next},
    {"complete", complete, Then::answer_none},
    {"tap_skip", tap_skip, Then::serve_next},
    {"save_later", save_later, Then::answer_none},
    {"longpress_skip", longpress_skip, Then::serve_next},
}};

const Action* find_action(std::string_view name) {
  for (const auto& a : kActions)
    if (a.name == name) return &a;
  return nullptr;
}

// The next card for the wait. When nothing could be served the card on screen stays current, so
// the overlay still counts as busy and a new trigger does not consume a card the page drops.
std::optional<ServedCard> serve_next(App& app, const Wait& wait) {
  // Without a bound wait there is nothing to serve for, and the current card is left as it is.
  if (!wait) return std::nullopt;
  std::vector<std::string> off;
  {
    // The Db lock is held for this read alone and released before serving, which gets the app and
    // not this connection.
    auto conn = app.db().conn();
    off = settings::disabled_card_types(*conn);
  }
  auto card = buffer::serve_and_refill(app, off, *wait);
  if (card) app.overlay_state().set_current(card);
  return card;
}

Answer served_answer(const std::optional<ServedCard>& card) {
  if (!card) return ordered_json(nullptr);
  return db::cards::to_record(*card);
}

}  // namespace

Result<CardActionArgs> CardActionArgs::read(const ArgReader& r) {
  TRY_ASSIGN(std::string card_id, r.text("cardId"));
  TRY_ASSIGN(std::string action, r.text("action"));
  return CardActionArgs{std::move(card_id), std::move(action)};
}

Result<DismissOverlayArgs> DismissOverlayArgs::read(const ArgReader& r) {
  TRY_ASSIGN(std::string mode, r.text("mode"));
  TRY_ASSIGN(auto minutes, r.optional_count("minutes"));
  TRY_ASSIGN(auto card_id, r.optional_text("cardId"));
  return DismissOverlayArgs{std::move(mode), minutes, std::move(card_id)};
}

Result<ResizeOverlayArgs> ResizeOverlayArgs::read(const ArgReader& r) {
  TRY_ASSIGN(double height, r.number("height"));
  return ResizeOverlayArgs{height};
}

std::optional<ServedCard> get_current_card(App& app) { return app.overlay_state().current(); }

Result<std::optional<ServedCard>> card_action(App& app, const std::string& card_id,
                                              const std::string& action) {
  auto& state = app.overlay_state();
  // Read once, before any work, so the event row and the card served next belong to the same wait.
  const Wait wait = state.wait_id();
  const Action* a = find_action(action);
  // An unknown action is no error for the page: it is logged and answered with no card.
  if (!a) {
    util::log::infof("cmd", "unknown card_action: {}", util::log::outside(action));
    return std::optional<ServedCard>{};
  }
  // next and prev have no work, so they skip the on-screen check and their card id is ignored.
  if (a->work) {
    auto current = state.current();
    if (!current || current->id != card_id) {
      util::log::infof("cmd", "card_action {} ignored: card {} is not on screen", a->name,
                       util::log::outside(card_id));
      return std::optional<ServedCard>{};
    }
    // The lock ends with this block; serve_next takes it again, so it must not still be held
    // there.
    auto conn = app.db().conn();
    // An error returns here, before serving, so the card on screen stays current and the page
    // learns of the failure.
    if (auto done = a->work(*conn, card_id, wait, app.clock()); !done) {
      util::log::infof("cmd", "card_action {} failed: {}", a->name, done.error());
      return std::move(done).take_error();
    }
  }
  if (a->then == Then::answer_none) return std::optional<ServedCard>{};
  return serve_next(app, wait);
}

void dismiss_overlay(App& app, const std::string& mode, std::optional<std::uint64_t> minutes,
                     const std::optional<std::string>& shown) {
  auto& state = app.overlay_state();
  // The comparison and the clearing are one call, which hands back what was closed. From here on
  // the wait must come from closed, as the state no longer holds it.
  auto closed = state.clear_if_showing(shown);
  if (!closed) {
    const auto current = state.current();
    util::log::infof("cmd",
                     "dismiss_overlay mode={} ignored: the page closed {}, card on screen {}",
                     util::log::outside(mode), util::log::outside(shown.value_or("none")),
                     current ? current->id : std::string("none"));
    return;
  }
  {
    auto conn = app.db().conn();
    if (closed->wait_id) {
      // Any mode other than dnd or returned, even an unknown one, counts as dismissed. An overlay
      // without a wait gets no outcome.
      const char* outcome = mode == "dnd" ? "dnd" : mode == "returned" ? "returned" : "dismissed";
      cards::set_wait_outcome(*conn, *closed->wait_id, outcome);
    }
    if (mode == "dnd") {
      // Clamped, so the end time stays far inside what the time type holds.
      std::uint64_t m = std::min(minutes.value_or(15), kMaxDndMinutes);
      // With no minutes given, m is 15 and the end is a quarter of an hour from now; 600000 is cut
      // to 525600, which also keeps the cast exact. The text stored beside the end time is the cut
      // number, not the one asked for.
      auto until = app.clock().now() + std::chrono::minutes(static_cast<std::int64_t>(m));
      settings::set_dnd(*conn, util::rfc3339_utc(until), std::to_string(m));
    }
  }
  // The Db lock is released by now, and the tray is refreshed only after do-not-disturb has been
  // stored, so it can show the new state.
  overlay::hide_overlay(app);
  if (mode == "dnd") tray::menu::refresh_dnd(app);
  app.platform().events->emit("overlay:hide", json{{"mode", mode}});
  util::log::infof("cmd", "dismiss_overlay mode={}", util::log::outside(mode));
}

void resize_overlay(App& app, double height) { overlay::resize_overlay(app, height); }

// These handlers run on the main loop. Only card_action can fail once its arguments are read; the
// closing, resizing and painted calls answer null whatever happened, so a page cannot tell an
// ignored close from a real one.
void register_card_commands(Dispatcher& d) {
  d.on_main<NoArgs>("get_current_card",
                    [](App& app, const NoArgs&) { return served_answer(get_current_card(app)); });
  d.on_main<CardActionArgs>("card_action", [](App& app, const CardActionArgs& a) -> Answer {
    TRY_ASSIGN(auto card, card_action(app, a.card_id, a.action));
    return served_answer(card);
  });
  d.on_main<DismissOverlayArgs>("dismiss_overlay", [](App& app, const DismissOverlayArgs& a) {
    dismiss_overlay(app, a.mode, a.minutes, a.card_id);
    return Answer(ordered_json(nullptr));
  });
  d.on_main<ResizeOverlayArgs>("resize_overlay", [](App& app, const ResizeOverlayArgs& a) {
    resize_overlay(app, a.height);
    return Answer(ordered_json(nullptr));
  });
  d.on_main<NoArgs>("overlay_painted", [](App& app, const NoArgs&) {
    overlay::overlay_painted(app);
    return Answer(ordered_json(nullptr));
  });
}

}  // namespace zoplin::commands
