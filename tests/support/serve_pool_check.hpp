// The check that the serving pool holds exactly the ready undated cards, each kind and deck in
// slots 1..n with n its recorded size.
#pragma once

#include "db/sqlite.hpp"

namespace zoplin::test {

void expect_pool_exact(db::Conn& conn);

}  // namespace zoplin::test
