// The two starter decks compiled into the program and their seeding at every start: existing
// rows are never overwritten, and a database whose stored starter version is older than the
// current one gets the decks afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "util/clock.hpp"

namespace zoplin::db::decks {

inline constexpr std::int64_t kStarterVersion = 2;

struct StarterCard {
  std::string front;
  std::string back;
  std::optional<std::string> source_url;
};

struct StarterDeck {
  std::string slug;
  std::string name;
  std::string usecase;
  std::vector<StarterCard> cards;
};

// The embedded JSON documents in seeding order (starter_aiml_concepts, starter_basic_vocab).
// Defined in a source generated at build time from src/db/decks/.
std::span<const std::string_view> starter_documents();

// Reads one deck document; unknown members are ignored, a missing or mistyped one is an error.
Result<StarterDeck> parse_deck(std::string_view document);

// "starter_basic_vocab-0000": the deck slug and the zero-based position, at least four digits.
std::string card_id(std::string_view slug, std::size_t position);

// The stored starter version: trimmed text read as a signed 64-bit decimal (optional sign, then
// digits only); nothing for any other text.
std::optional<std::int64_t> parse_version(std::string_view stored);

// Seeds both decks; first deletes the starter decks and stores the current version when the stored
// one is missing, unreadable or older. Returns a database error or an invalid embedded document.
Result<void> seed_starter_decks(Conn& conn, const util::Clock& clock = util::system_clock());

// Parses one document and inserts its deck and cards, ignoring rows that already exist.
Result<void> seed_one(Conn& conn, std::string_view document,
                      const util::Clock& clock = util::system_clock());

}  // namespace zoplin::db::decks
