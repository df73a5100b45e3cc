// Reading result rows for the statistics, where a statement that fails part-way leaves its
// figures at their defaults.
#pragma once

#include "db/sqlite.hpp"

namespace zoplin::db::stats {

// Calls on_row for every row; false when a step fails part-way, so the caller keeps its defaults.
template <class F>
bool each_row(Stmt& stmt, F&& on_row) {
  for (;;) {
    auto row = stmt.step();
    if (!row) return false;
    if (!*row) return true;
    on_row(stmt);
  }
}

}  // namespace zoplin::db::stats
