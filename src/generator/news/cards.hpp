// News cards in the store: the links already stored, the insertion of a summarised batch into
// the deck "gen_news", and the status of today's batch. The caller holds the Db lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "util/clock.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zoplin::generator::news {

// A summarised article ready for insertion.
struct NewsCard {
  std::string front;
  std::string back;
  std::string source_url;
  std::string category;  // stored as NULL when empty
  bool operator==(const NewsCard&) const = default;
};

// Today's news batch.
struct NewsStatus {
  std::int64_t total_today = 0;
  std::int64_t remaining_today = 0;
  bool done = false;  // every card of a non-empty batch is used up
  bool operator==(const NewsStatus&) const = default;
};
// {"total_today", "remaining_today", "done"} in that order.
void to_json(ordered_json& out, const NewsStatus& status);

// The source links of the 100 newest news cards; an unreadable store gives fewer or none.
std::vector<std::string> existing_news_urls(db::Conn& conn);

// Inserts the cards in order as ready news cards of the local date `batch_date`, creating the deck
// when missing. Cards inserted before a failing statement stay; the error is the database's.
Result<std::size_t> insert_news_batch(db::Conn& conn, const std::vector<NewsCard>& cards,
                                      const std::string& batch_date,
                                      const util::Clock& clock = util::system_clock());

// The local date "%Y-%m-%d".
std::string local_today(const util::Clock& clock = util::system_clock());

// Counts of today's news cards; a failed statement counts as 0.
NewsStatus news_status(db::Conn& conn, const util::Clock& clock = util::system_clock());

}  // namespace zoplin::generator::news
