// The cards the program's refills stored, read from its store while it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace zoplin::test {

// Cards the refills generated; 0 while the store cannot be opened.
std::int64_t generated_cards(const std::filesystem::path& db_path);

// Waits for the program's log at `log` to say the store at `db_path` is open, then for `count`
// generated cards in it, for up to `patience` in all; the count found then.
std::int64_t wait_for_generated_cards(const std::filesystem::path& log,
                                      const std::filesystem::path& db_path, std::int64_t count,
                                      std::chrono::milliseconds patience);

}  // namespace zoplin::test
