// Statement recording through SQLite's trace hook, and the plan checks.
#include "support/query_plans.hpp"

#include <algorithm>
#include <regex>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace zoplin::test {
namespace {

// Collects the SQL that a callback runs on a connection, asks SQLite for each statement's plan and
// checks those plans as text. The trace hook keeps each distinct text once, in order of first run,
// with its placeholders unexpanded, so one statement run with ten different bindings yields one
// plan. The index check then reads only the collected plan steps, not the database.
int record(unsigned, void* ctx, void* p, void* x) {
  auto* out = static_cast<std::vector<std::string>*>(ctx);
  const char* text = static_cast<const char*>(x);
  if (text && text[0] == '-' && text[1] == '-') return 0;  // a trigger's statement
  if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p))) {
    if (std::find(out->begin(), out->end(), sql) == out->end()) out->emplace_back(sql);
  }
  return 0;
}

}  // namespace

std::vector<StatementPlan> plans_of(db::Conn& conn, const std::function<void()>& run) {
  std::vector<std::string> seen;
  sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_STMT, record, &seen);
  run();
  // The hook must be off before the loop below, or the EXPLAIN statements would be recorded into
  // the vector being iterated.
  sqlite3_trace_v2(conn.raw(), 0, nullptr, nullptr);
  std::vector<StatementPlan> plans;
  for (const auto& sql : seen) {
    StatementPlan plan{sql, {}};
    auto stmt = conn.prepare("EXPLAIN QUERY PLAN " + sql);
    EXPECT_TRUE(stmt) << sql;
    if (!stmt) continue;
    while (true) {
      auto row = stmt->step();
      if (!row || !*row) break;
      plan.steps.push_back(stmt->text(3).value_or(""));
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

void expect_index_searches(const std::vector<StatementPlan>& plans,
                           const std::vector<std::string>& indexes) {
  static const std::regex large(
      R"(^(SCAN|SEARCH) (cards|card_events|waits|buffer_events|serve_pool)\b)");
  static const std::regex searched(
      R"(^SEARCH \w+( AS \w+)? USING ((COVERING )?INDEX|PRIMARY KEY) )");
  for (const auto& plan : plans) {
    for (const auto& step : plan.steps) {
      if (!std::regex_search(step, large)) continue;
      // A full index scan still fails, since it starts with SCAN, and so does a search through an
      // automatic index, which the pattern does not list.
      bool ok = std::regex_search(step, searched) ||
                step.find("USING INTEGER PRIMARY KEY") != std::string::npos;
      EXPECT_TRUE(ok) << step << "\n  in: " << plan.sql;
    }
  }
  for (const auto& index : indexes) {
    bool used = std::any_of(plans.begin(), plans.end(), [&](const StatementPlan& p) {
      return std::any_of(p.steps.begin(), p.steps.end(), [&](const std::string& s) {
        // The space or end of text after the name keeps "idx_a" from being satisfied by a step
        // that uses "idx_a_b".
        return s.find("INDEX " + index + " ") != std::string::npos || s.ends_with("INDEX " + index);
      });
    });
    std::string all;
    for (const auto& p : plans)
      for (const auto& s : p.steps) all += "\n  " + s;
    EXPECT_TRUE(used) << index << " is used by none of the plans:" << all;
  }
}

}  // namespace zoplin::test
