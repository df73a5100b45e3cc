// A refill run: stocks one card kind with a generated batch (vocab, concept) or with news cards
// made from feed items, and records the outcome in buffer_events.
#pragma once

#include <string>

#include "context/app.hpp"
#include "db/card_kind.hpp"
#include "db/sqlite.hpp"
#include "generator/batch.hpp"
#include "generator/news/feeds.hpp"
#include "util/clock.hpp"

namespace zoplin::buffer {

// Where a run's feed requests go. The App is made with none and runs use the built-in feed table;
// tests and loopback runs hand in their own through AppOptions. The service address always comes
// from generator::ServiceConfig::load; pauses between attempts go to the App's sleeper.
struct RefillSources {
  generator::news::FeedTable feeds = generator::news::FEEDS;
};

// Runs one refill of `kind` to its end: news takes the news branch, vocab and concept the
// generation branch. Blocking: the refill task runs it on the runtime's blocking pool. The Db
// lock is taken for the check phase, for the news branch's read of its categories and known
// links, and for the record phase, and is never held while the run waits for the network or a
// retry pause. A run stopped by the stock check records nothing; any other run that ends
// normally records refill_start and then exactly one refill_ok or refill_fail. Failures become
// refill_fail rows, never errors of the caller. A batch that comes back after a content setting
// changed is dropped instead (a refill_discarded row) and the run answers true: the caller kicks
// again once its claim is released.
bool run_refill(App& app, db::CardKind kind);

// Inserts the batch and returns the number inserted. When that grew the kind's servable stock it
// logs refill_ok; when it did not (every front already stored, or the cards went to a disabled
// deck) it logs refill_fail with the reason, so the back-off holds the kind. On an error nothing
// is logged here: the refill run records the failure.
Result<std::int64_t> apply_refill(db::Conn& conn, db::CardKind kind,
                                  const generator::GenParams& params,
                                  const std::vector<generator::GenCard>& cards,
                                  const util::Clock& clock = util::system_clock());

}  // namespace zoplin::buffer
