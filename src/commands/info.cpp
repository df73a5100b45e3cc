// ping, get_app_version, get_news_status and get_stats.
#include "commands/info.hpp"

#include "commands/dispatcher.hpp"
#include "context/build_config.hpp"
#include "db/db.hpp"
#include "db/stats/stats.hpp"
#include "generator/news/cards.hpp"

namespace zoplin::commands {

// Four read-only commands, each answered on the main thread inside its own handler. The two that
// query the database keep the connection, and with it the Db lock, until their result has become
// JSON.
Result<GetStatsArgs> GetStatsArgs::read(const ArgReader& r) {
  TRY_ASSIGN(auto range, r.optional_text("range"));
  return GetStatsArgs{std::move(range)};
}

std::string get_app_version() { return build::kVersion; }

void register_info_commands(Dispatcher& d) {
  d.on_main<NoArgs>("ping", [](App&, const NoArgs&) { return Answer(ordered_json("pong")); });
  d.on_main<NoArgs>("get_app_version",
                    [](App&, const NoArgs&) { return Answer(ordered_json(get_app_version())); });
  d.on_main<NoArgs>("get_news_status", [](App& app, const NoArgs&) {
    auto conn = app.db().conn();
    return Answer(ordered_json(generator::news::news_status(*conn, app.clock())));
  });
  d.on_main<GetStatsArgs>("get_stats", [](App& app, const GetStatsArgs& a) {
    // The view borrows the text held in the arguments, which outlive this call. Without a range it
    // stays unset, so compute_stats can tell "not given" from a given text.
    std::optional<std::string_view> range;
    if (a.range) range = *a.range;
    auto conn = app.db().conn();
    return Answer(ordered_json(db::stats::compute_stats(*conn, range, app.clock())));
  });
}

}  // namespace zoplin::commands
