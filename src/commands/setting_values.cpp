// The type table of the page-settable settings.
#include "commands/setting_values.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "generator/news/feeds.hpp"
#include "generator/prompts.hpp"
#include "settings/choices.hpp"
#include "settings/keys.hpp"

namespace zoplin::commands {
namespace {

namespace keys = settings::keys;

// texts: an array of texts; known_texts: an array of texts each of which `known` accepts;
// level_map: an object from known domains to levels.
enum class Shape { boolean, texts, known_texts, choice, text, level_map, number };

// The choice lists are namespace constants because a Rule keeps only a span over them, so they
// must live as long as the table.
constexpr std::array<std::string_view, 4> kPositions{"bottom_right", "bottom_left", "top_right",
                                                     "top_left"};
constexpr std::array<std::string_view, 2> kThemes{"dark", "light"};
constexpr const auto& kLanguages = settings::choices::kLanguages;
constexpr const auto& kLevels = settings::choices::kLevels;

// Gives the check the plain function-pointer signature that Rule::known takes, with the source
// list already filled in.
bool known_source(std::string_view s) {
  return settings::choices::among(settings::choices::kSources, s);
}
bool known_category(std::string_view c) { return generator::news::known_category(c); }

// `choices` is read only for Shape::choice and `known` only for Shape::known_texts. A known_texts
// rule must name its function, since fits calls it straight away.
struct Rule {
  std::string_view key;
  Shape shape;
  std::span<const std::string_view> choices{};
  bool (*known)(std::string_view) = nullptr;
};

// A new rule needs the size raised with it. One initializer too many fails to compile, while a
// size too large would add rules with an empty key and the first shape, boolean.
constexpr std::array<Rule, 18> kRules{{
    {keys::trigger_delay_sec, Shape::number},
    {keys::blocked_alerts_enabled, Shape::boolean},
    {keys::disabled_decks, Shape::texts},
    {keys::overlay_position, Shape::choice, kPositions},
    {keys::overlay_display, Shape::text},
    {keys::launch_at_login, Shape::boolean},
    {keys::auto_update_enabled, Shape::boolean},
    {keys::theme, Shape::choice, kThemes},
    {keys::app_language, Shape::choice, kLanguages},
    {keys::domain_enabled, Shape::boolean},
    {keys::lang_enabled, Shape::boolean},
    {keys::domain_topics, Shape::known_texts, {}, generator::prompts::known_domain},
    {keys::domain_levels, Shape::level_map},
    {keys::learning_language, Shape::choice, kLanguages},
    {keys::learning_level, Shape::choice, kLevels},
    {keys::news_enabled, Shape::boolean},
    {keys::news_categories, Shape::known_texts, {}, known_category},
    {keys::enabled_sources, Shape::known_texts, {}, known_source},
}};

// set_setting asks for these keys twice: a changed value marks refills in flight as stale, and
// each successful write kicks new ones. On/off keys such as news_enabled are not listed, so
// writing them does neither by this route.
constexpr std::array<std::string_view, 6> kContentKeys{
    keys::app_language,  keys::learning_language, keys::learning_level,
    keys::domain_topics, keys::domain_levels,     keys::news_categories};

// True for an empty array, so a list setting can be cleared.
bool all_strings(const json& v) {
  return std::all_of(v.begin(), v.end(), [](const json& item) { return item.is_string(); });
}

// Each case tests the JSON type before it reads the value, because get and get_ref throw on a
// mismatched type.
bool fits(const Rule& rule, const json& v) {
  switch (rule.shape) {
    case Shape::boolean:
      return v.is_boolean();
    case Shape::texts:
      return v.is_array() && all_strings(v);
    case Shape::known_texts:
      // One unknown or non-text item refuses the whole array; an empty array passes.
      return v.is_array() && std::all_of(v.begin(), v.end(), [&rule](const json& item) {
               return item.is_string() && rule.known(item.get_ref<const std::string&>());
             });
    case Shape::level_map:
      if (!v.is_object()) return false;
      // The map may leave domains out, and an empty object passes, but one unknown domain or level
      // refuses it all.
      for (const auto& [slug, level] : v.items())
        if (!generator::prompts::known_domain(slug) || !level.is_string() ||
            !settings::choices::among(kLevels, level.get_ref<const std::string&>()))
          return false;
      return true;
    case Shape::text:
      return v.is_string();
    case Shape::number:
      // Whole and fractional numbers both pass, with no upper limit: 0 and 2.5 fit, -1 and the
      // text "5" do not.
      return v.is_number() && v.get<double>() >= 0;
    case Shape::choice:
      // The match is exact, case included: "dark" is a theme, "Dark" is not.
      return v.is_string() && std::find(rule.choices.begin(), rule.choices.end(),
                                        v.get_ref<const std::string&>()) != rule.choices.end();
  }
  return false;
}

}  // namespace

// set_setting calls this for page-settable keys before it switches or stores anything, so a
// refused value leaves no trace.
bool valid_setting_value(std::string_view key, const json& value) {
  for (const auto& rule : kRules)
    if (rule.key == key) return fits(rule, value);
  return true;
}

bool content_setting(std::string_view key) {
  return std::find(kContentKeys.begin(), kContentKeys.end(), key) != kContentKeys.end();
}

}  // namespace zoplin::commands
