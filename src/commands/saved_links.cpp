// get_saved_links and delete_saved_link.
#include "commands/saved_links.hpp"

#include "commands/dispatcher.hpp"
#include "db/db.hpp"
#include "util/log.hpp"

namespace zoplin::commands {

// Lists and deletes saved links for the page. The handlers run on the App's database connection,
// and the list becomes JSON through to_json, applied to each SavedLink of the vector. Database
// errors don't reach the page: a failed read shortens or empties the list, and a failed delete is
// logged and still answered with null.
void to_json(ordered_json& out, const SavedLink& link) {
  out = ordered_json{{"id", link.id},
                     {"title", link.title ? ordered_json(*link.title) : ordered_json(nullptr)},
                     {"card_type", link.card_type ? ordered_json(*link.card_type) : nullptr},
                     {"back", link.back ? ordered_json(*link.back) : nullptr},
                     {"url", link.url},
                     {"saved_at", link.saved_at}};
}

Result<DeleteSavedLinkArgs> DeleteSavedLinkArgs::read(const ArgReader& r) {
  TRY_ASSIGN(std::string id, r.text("id"));
  return DeleteSavedLinkArgs{std::move(id)};
}

std::vector<SavedLink> get_saved_links(App& app) {
  std::vector<SavedLink> links;
  auto conn = app.db().conn();
  // The left join keeps a link whose card row is gone, with NULL in columns 1 to 3. A news card
  // still gives its front and type.
  auto stmt = conn->query(
      "SELECT sl.id, c.front, c.type, CASE WHEN c.type = 'news' THEN NULL ELSE c.back END, "
      "sl.url, sl.saved_at FROM saved_links sl LEFT JOIN cards c ON c.id = sl.card_id "
      "ORDER BY sl.saved_at DESC LIMIT ?1",
      kMaxSavedLinks);
  if (!stmt) return links;
  for (;;) {
    auto row = stmt->step();
    // A step error ends the loop just as the last row does, so links read before it are still
    // returned.
    if (!row || !*row) break;
    auto id = stmt->text(0);
    auto url = stmt->text(4);
    auto saved_at = stmt->text(5);
    // Skipped rows have already counted against the limit: 200 fetched rows with one lacking a URL
    // give 199 links.
    if (!id || !url || !saved_at) continue;
    links.push_back({std::move(*id), stmt->text(1), stmt->text(2), stmt->text(3), std::move(*url),
                     std::move(*saved_at)});
  }
  return links;
}

void delete_saved_link(App& app, const std::string& id) {
  auto conn = app.db().conn();
  if (auto r = conn->execute("DELETE FROM saved_links WHERE id = ?1", id); !r)
    util::log::infof("cmd", "delete_saved_link failed: {}", r.error());
}

void register_saved_link_commands(Dispatcher& d) {
  d.on_main<NoArgs>("get_saved_links", [](App& app, const NoArgs&) {
    return Answer(ordered_json(get_saved_links(app)));
  });
  d.on_main<DeleteSavedLinkArgs>("delete_saved_link", [](App& app, const DeleteSavedLinkArgs& a) {
    delete_saved_link(app, a.id);
    return Answer(ordered_json(nullptr));
  });
}

}  // namespace zoplin::commands
