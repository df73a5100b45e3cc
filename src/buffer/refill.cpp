// The refill run: check phase, network phase, record phase, for both branches.
#include "buffer/refill.hpp"

#include <optional>
#include <vector>

#include "buffer/events.hpp"
#include "db/db.hpp"
#include "generator/batch.hpp"
#include "generator/insert.hpp"
#include "generator/news/cards.hpp"
#include "generator/news/fetch.hpp"
#include "generator/news/summary.hpp"
#include "generator/service.hpp"
#include "runtime/cancel.hpp"
#include "runtime/sleeper.hpp"
#include "settings/read.hpp"
#include "settings/store.hpp"

namespace zoplin::buffer {
namespace {

constexpr int kBatchCards = 20;
constexpr std::size_t kNewsItems = 5;

// What the network phase needs, copied out of the store under the check phase's lock; no
// database handle outlives that lock.
struct RunInputs {
  generator::GenParams params;
  std::string model;
  std::vector<std::string> avoid;
  generator::GenAuth auth;
};

// Nothing when the kind holds more than its threshold (no row is written); otherwise
// refill_start is recorded and the inputs are read.
std::optional<RunInputs> check_phase(db::Db& db, db::CardKind kind) {
  auto conn = db.conn();
  if (!begin_refill_check(*conn, kind)) return std::nullopt;
  auto map = settings::get_all(*conn);
  // resolve_auth reads the device identifier while the lock is held; it is a local file read.
  return RunInputs{generator::GenParams::from_settings(map), settings::gen_model(map),
                   generator::existing_fronts(*conn, kind), generator::resolve_auth(*conn)};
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

void generation_branch(db::Db& db, db::CardKind kind, const RunInputs& in,
                       runtime::Sleeper& sleeper) {
  auto service = generator::ServiceConfig::load();
  if (!service) return record_fail(db, kind, service.error());
  auto cards = generator::generate_batch({std::move(*service), &sleeper}, in.auth, in.model, kind,
                                         in.params, kBatchCards, in.avoid);
  if (!cards && cut_by_shutdown()) return;
  auto conn = db.conn();
  if (!cards) return log_refill_fail(*conn, kind, cards.error());
  // No transaction: cards stored before a failing statement stay, counted nowhere.
  auto inserted = apply_refill(*conn, kind, in.params, *cards);
  if (!inserted) log_refill_fail(*conn, kind, inserted.error());
}

struct NewsInputs {
  std::vector<std::string> categories;  // empty: the feed table's default categories
  std::vector<std::string> known_urls;
};

NewsInputs read_news_inputs(db::Db& db) {
  auto conn = db.conn();
  NewsInputs in;
  auto map = settings::get_all(*conn);
  in.categories = settings::news_categories(map);
  in.known_urls = generator::news::existing_news_urls(*conn);
  return in;
}

void news_branch(db::Db& db, db::CardKind kind, const RunInputs& in, const RefillSources& sources,
                 runtime::Sleeper& sleeper) {
  namespace news = generator::news;
  NewsInputs feeds_in = read_news_inputs(db);
  auto items =
      news::fetch_feed_items(feeds_in.categories, feeds_in.known_urls, kNewsItems, sources.feeds);
  if (items.empty()) {
    if (cut_by_shutdown()) return;
    return record_fail(db, kind, "no_feed_items");
  }
  auto service = generator::ServiceConfig::load();
  if (!service) return record_fail(db, kind, service.error());
  auto cards =
      news::summarize_items(*service, in.auth, in.model, items, in.params.app_language, sleeper);
  if (!cards && cut_by_shutdown()) return;
  auto conn = db.conn();
  if (!cards) return log_refill_fail(*conn, kind, cards.error());
  auto inserted = news::insert_news_batch(*conn, *cards, news::local_today());
  if (!inserted) return log_refill_fail(*conn, kind, inserted.error());
  log_buffer_event(*conn, db::to_text(kind), "refill_ok",
                   {{"after", ready_count(*conn, kind)},
                    {"gen_source", "openrouter"},
                    {"inserted", static_cast<std::int64_t>(*inserted)}});
}

}  // namespace

void run_refill(App& app, db::CardKind kind) {
  db::Db& db = app.db();
  auto in = check_phase(db, kind);
  if (!in) return;
  if (kind == db::CardKind::news) {
    const RefillSources defaults;
    const RefillSources* given = app.refill_sources();
    news_branch(db, kind, *in, given ? *given : defaults, app.sleeper());
  } else {
    generation_branch(db, kind, *in, app.sleeper());
  }
}

Result<std::int64_t> apply_refill(db::Conn& conn, db::CardKind kind,
                                  const generator::GenParams& params,
                                  const std::vector<generator::GenCard>& cards,
                                  const util::Clock& clock) {
  TRY_ASSIGN(std::int64_t inserted, generator::insert_batch(conn, kind, params, cards, clock));
  log_buffer_event(conn, db::to_text(kind), "refill_ok",
                   {{"after", ready_count(conn, kind, clock)},
                    {"gen_source", "openrouter"},
                    {"inserted", inserted}},
                   clock);
  return inserted;
}

}  // namespace zoplin::buffer
