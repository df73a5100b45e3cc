// The query plans of the statements a piece of code runs, for tests that pin a plan down.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"

namespace zoplin::test {

struct StatementPlan {
  std::string sql;
  std::vector<std::string> steps;  // EXPLAIN QUERY PLAN details, in order
};

// Runs `run` while recording every statement it steps on conn (not the triggers' own), then
// explains each distinct one on conn.
std::vector<StatementPlan> plans_of(db::Conn& conn, const std::function<void()>& run);

// Fails the test for each step that reads one of the large tables (cards, card_events, waits,
// buffer_events, serve_pool) other than by an index search, and for each of `indexes` no step uses.
void expect_index_searches(const std::vector<StatementPlan>& plans,
                           const std::vector<std::string>& indexes);

}  // namespace zoplin::test
