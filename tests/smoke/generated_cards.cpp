#include "smoke/generated_cards.hpp"

#include <string>
#include <thread>

#include "db/sqlite.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {

using namespace std::chrono_literals;

std::int64_t generated_cards(const std::filesystem::path& db_path) {
  auto conn = db::Conn::open(db_path);
  if (!conn) return 0;
  return db::read_int(*conn, "SELECT COUNT(*) FROM cards WHERE gen_source = 'openrouter'")
      .value_or(0);
}

std::int64_t wait_for_generated_cards(const std::filesystem::path& log,
                                      const std::filesystem::path& db_path, std::int64_t count,
                                      std::chrono::milliseconds patience) {
  // The store is read only once the program has it open: a reader during its switch to WAL
  // would make its start fail with "database is locked".
  const std::string ready = "[zoplin] db ready at " + db_path.string();
  const auto until = std::chrono::steady_clock::now() + patience;
  while (read_file(log).find(ready) == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  while (generated_cards(db_path) < count && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  return generated_cards(db_path);
}

}  // namespace zoplin::test
