// The lock around the one connection.
#include "db/db.hpp"

#include <cstdio>
#include <cstdlib>

namespace zoplin::db {

Db::Guard Db::conn() {
#ifndef NDEBUG
  if (owner_.load() == std::this_thread::get_id()) {
    std::fputs("[zoplin] database lock taken again on the thread that holds it\n", stderr);
    std::abort();
  }
#endif
  return Guard(*this);
}

}  // namespace zoplin::db
