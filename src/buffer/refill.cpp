// The refill run: check phase, network phase, record phase, for both branches.
#include "buffer/refill.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "buffer/events.hpp"
#include "buffer/in_flight.hpp"
#include "db/db.hpp"
#include "generator/batch.hpp"
#include "generator/insert.hpp"
#include "generator/news/cards.hpp"
#include "generator/news/feeds.hpp"
#include "generator/news/fetch.hpp"
#include "generator/news/summary.hpp"
#include "generator/service.hpp"
#include "generator/unknown_values.hpp"
#include "runtime/cancel.hpp"
#include "runtime/sleeper.hpp"
#include "settings/read.hpp"
#include "settings/store.hpp"

namespace zoplin::buffer {
namespace {

using generator::kBatchCards;
using generator::news::kNewsItems;

// What the network phase needs, copied out of the store under the check phase's lock; no
// database handle outlives that lock.
struct RunInputs {
  generator::GenParams params;
  std::string model;
  std::vector<std::string> avoid;
  generator::GenAuth auth;
  std::uint64_t generation = 0;  // of the content settings the inputs were read under
};

// The content generation now; 0 without a buffer manager (nothing bumps it then).
std::uint64_t content_generation(App& app) {
  auto manager = app.try_buffer_manager();
  return manager ? manager->content_generation() : 0;
}

// In a record phase, under the Db lock: true, after logging the drop, when the content settings
// changed since the check phase.
bool stale(App& app, db::Conn& conn, db::CardKind kind, const RunInputs& in, std::size_t cards) {
  if (content_generation(app) == in.generation) return false;
  log_buffer_event(conn, db::to_text(kind), "refill_discarded",
                   {{"cards", static_cast<std::int64_t>(cards)}, {"reason", "settings_changed"}});
  return true;
}

// Nothing when the kind holds more than its threshold (no row is written); otherwise
// refill_start is recorded and the inputs are read.
std::optional<RunInputs> check_phase(App& app, db::CardKind kind) {
  auto conn = app.db().conn();
  if (!begin_refill_check(*conn, kind)) return std::nullopt;
  auto map = settings::get_all(*conn);
  // resolve_auth reads the device identifier while the lock is held; it is a local file read.
  return RunInputs{generator::GenParams::from_settings(map), settings::gen_model(map),
                   generator::existing_fronts(*conn, kind), generator::resolve_auth(*conn),
                   content_generation(app)};
}

void record_fail(db::Db& db, db::CardKind kind, const std::string& text) {
  auto conn = db.conn();
  log_refill_fail(*conn, kind, text);
}

// A run whose requests the shutdown cancelled failed through no fault of the service: recording
// it would hold the kind in its back-off at the next start.
bool cut_by_shutdown() {
  const runtime::CancelSignal* cancel = runtime::current_cancel();
  return cancel != nullptr && cancel->raised();
}

// The outcome of a stored batch: refill_ok when the servable stock grew, else refill_fail, so
// that the back-off holds the kind: a batch of fronts that all exist already, or cards that went
// to a switched-off deck, would otherwise be asked for again at every kick.
void record_stored(db::Conn& conn, db::CardKind kind, std::int64_t before, std::int64_t inserted,
                   const util::Clock& clock) {
  const std::int64_t after = ready_count(conn, kind, clock);
  if (inserted == 0) {
    log_refill_fail(conn, kind, "no new cards: every card of the batch was already stored", clock);
  } else if (after <= before) {
    log_refill_fail(
        conn, kind,
        fmt::format("no usable cards: the {} new cards went to a switched-off deck", inserted),
        clock);
  } else {
    log_buffer_event(conn, db::to_text(kind), "refill_ok",
                     {{"after", after}, {"gen_source", "openrouter"}, {"inserted", inserted}},
                     clock);
  }
}

bool generation_branch(App& app, db::CardKind kind, const RunInputs& in) {
  db::Db& db = app.db();
  auto service = generator::ServiceConfig::load();
  if (!service) {
    record_fail(db, kind, service.error());
    return false;
  }
  auto cards = generator::generate_batch({std::move(*service), &app.sleeper()}, in.auth, in.model,
                                         kind, in.params, kBatchCards, in.avoid);
  if (!cards && cut_by_shutdown()) return false;
  auto conn = db.conn();
  if (!cards) {
    log_refill_fail(*conn, kind, cards.error());
    return false;
  }
  if (stale(app, *conn, kind, in, cards->size())) return true;
  // The batch commits once (insert_batch); cards stored before a failing statement are committed
  // with it and counted nowhere.
  auto inserted = apply_refill(*conn, kind, in.params, *cards);
  if (!inserted) log_refill_fail(*conn, kind, inserted.error());
  return false;
}

struct NewsInputs {
  std::vector<std::string> categories;  // empty: the feed table's default categories
  std::vector<std::string> known_urls;
};

NewsInputs read_news_inputs(db::Db& db) {
  auto conn = db.conn();
  NewsInputs in;
  auto map = settings::get_all(*conn);
  for (auto& category : settings::news_categories(map)) {
    if (generator::news::known_category(category))
      in.categories.push_back(std::move(category));
    else
      generator::left_out_once("news_categories", category);
  }
  in.known_urls = generator::news::existing_news_urls(*conn);
  return in;
}

bool news_branch(App& app, db::CardKind kind, const RunInputs& in, const RefillSources& sources) {
  namespace news = generator::news;
  db::Db& db = app.db();
  NewsInputs feeds_in = read_news_inputs(db);
  auto items =
      news::fetch_feed_items(feeds_in.categories, feeds_in.known_urls, kNewsItems, sources.feeds);
  if (items.empty()) {
    if (cut_by_shutdown()) return false;
    record_fail(db, kind, "no_feed_items");
    return false;
  }
  auto service = generator::ServiceConfig::load();
  if (!service) {
    record_fail(db, kind, service.error());
    return false;
  }
  auto cards = news::summarize_items(*service, in.auth, in.model, items, in.params.app_language,
                                     app.sleeper());
  if (!cards && cut_by_shutdown()) return false;
  auto conn = db.conn();
  if (!cards) {
    log_refill_fail(*conn, kind, cards.error());
    return false;
  }
  if (stale(app, *conn, kind, in, cards->size())) return true;
  const std::int64_t before = ready_count(*conn, kind);
  auto inserted = news::insert_news_batch(*conn, *cards, news::local_today());
  if (!inserted) {
    log_refill_fail(*conn, kind, inserted.error());
    return false;
  }
  record_stored(*conn, kind, before, static_cast<std::int64_t>(*inserted), util::system_clock());
  return false;
}

}  // namespace

bool run_refill(App& app, db::CardKind kind) {
  auto in = check_phase(app, kind);
  if (!in) return false;
  if (kind == db::CardKind::news) {
    const RefillSources defaults;
    const RefillSources* given = app.refill_sources();
    return news_branch(app, kind, *in, given ? *given : defaults);
  }
  return generation_branch(app, kind, *in);
}

Result<std::int64_t> apply_refill(db::Conn& conn, db::CardKind kind,
                                  const generator::GenParams& params,
                                  const std::vector<generator::GenCard>& cards,
                                  const util::Clock& clock) {
  const std::int64_t before = ready_count(conn, kind, clock);
  TRY_ASSIGN(std::int64_t inserted, generator::insert_batch(conn, kind, params, cards, clock));
  record_stored(conn, kind, before, inserted, clock);
  return inserted;
}

}  // namespace zoplin::buffer
