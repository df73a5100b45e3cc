// The three card kinds, and their names as the store, the pages and the service spell them. Kind
// text is parsed where it comes in (a stored row, a page argument) and printed where it goes out
// (a bound parameter, a JSON member); everything in between holds a CardKind.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zoplin::db {

enum class CardKind {
  vocab,   // "vocab": words of the learning language
  domain,  // "concept": knowledge cards of the domain topics (`concept` is a keyword in C++)
  news,    // "news": summaries of feed items
};

// Every kind, in the order refills are kicked and polled.
inline constexpr std::array<CardKind, 3> kAllCardKinds{CardKind::vocab, CardKind::domain,
                                                       CardKind::news};

// The kind's name in the store's type and usecase columns, in buffer events and on the pages.
constexpr std::string_view to_text(CardKind kind) {
  switch (kind) {
    case CardKind::vocab:
      return "vocab";
    case CardKind::domain:
      return "concept";
    case CardKind::news:
      return "news";
  }
  return "vocab";  // not reached: the switch covers every kind
}

// The kind whose name is exactly `text` (byte for byte: "Vocab" is none), or nothing.
constexpr std::optional<CardKind> parse_card_kind(std::string_view text) {
  for (CardKind kind : kAllCardKinds)
    if (to_text(kind) == text) return kind;
  return std::nullopt;
}

}  // namespace zoplin::db
