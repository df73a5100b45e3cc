// get_api_key_status, set_api_key and delete_api_key over the key store.
#include "commands/api_key.hpp"

#include "commands/dispatcher.hpp"
#include "keychain/keychain.hpp"
#include "util/unicode.hpp"

namespace zoplin::commands {

// Carries API key calls from a page to the platform's secret store and shapes the answers. The key
// travels one way: it comes in through set_api_key, while the status goes out as a presence flag
// and a masked form. Store errors from setting or deleting are passed on as the call's error.
void to_json(ordered_json& out, const ApiKeyStatus& status) {
  out = ordered_json{{"present", status.present},
                     {"masked", status.masked ? ordered_json(*status.masked) : nullptr}};
}

Result<SetApiKeyArgs> SetApiKeyArgs::read(const ArgReader& r) {
  TRY_ASSIGN(std::string key, r.text("key", kMaxTextBytes));
  return SetApiKeyArgs{std::move(key)};
}

ApiKeyStatus get_api_key_status(App& app) {
  auto key = keychain::get_key(*app.platform().secrets);
  // No key gives the default status, present false with no mask, which to_json writes as null.
  if (!key) return {};
  return {true, keychain::masked(*key)};
}

Result<void> set_api_key(App& app, std::string_view key) {
  std::string_view trimmed = util::text::trim_unicode(key);
  // The check looks at the trimmed text, so a key of spaces is refused before the store is
  // touched.
  if (trimmed.empty()) return Err{"API key is empty"};
  return keychain::set_key(*app.platform().secrets, trimmed);
}

void register_api_key_commands(Dispatcher& d) {
  d.blocking<NoArgs>("get_api_key_status", [](App& app, const NoArgs&) {
    return Answer(ordered_json(get_api_key_status(app)));
  });
  d.blocking<SetApiKeyArgs>("set_api_key", [](App& app, const SetApiKeyArgs& a) -> Answer {
    TRY(set_api_key(app, a.key));
    return ordered_json(nullptr);
  });
  d.blocking<NoArgs>("delete_api_key", [](App& app, const NoArgs&) -> Answer {
    TRY(keychain::delete_key(*app.platform().secrets));
    return ordered_json(nullptr);
  });
}

}  // namespace zoplin::commands
