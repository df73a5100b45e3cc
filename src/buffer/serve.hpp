// Serving a card for a wait: the one path by which a card reaches a wait, with the wait row's
// update, the starvation record and fallback, and the refill kicks that top the buffer up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "context/app.hpp"
#include "db/cards.hpp"

namespace zoplin::buffer {

// Serves the next card of the kinds not in `excluded` (already consumed in the store) and records
// it on the wait's row. When no such kind has a card it logs a starvation event, tries the
// fallback over the same kinds and sets the wait's outcome to "starved" (found) or "no_card"
// (none). All of that runs under one hold of the Db lock; the lock is then released and vocab,
// concept and news get a refill kick, whatever was served. The caller must not hold the Db lock.
// Never fails: a failed statement means no card, a failed update or log is dropped.
std::optional<db::cards::ServedCard> serve_and_refill(App& app,
                                                      const std::vector<std::string>& excluded,
                                                      const std::string& wait_id);

// The same serve in one transaction that takes the store's write lock first, telling an error
// (the store locked by another program past the busy timeout, a failed commit: nothing was
// consumed or recorded) from an empty stock (no card).
Result<std::optional<db::cards::ServedCard>> try_serve_and_refill(
    App& app, const std::vector<std::string>& excluded, const std::string& wait_id);

}  // namespace zoplin::buffer
