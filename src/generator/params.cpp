// Reading GenParams from the settings map.
#include "generator/params.hpp"

#include "generator/prompts.hpp"
#include "generator/unknown_values.hpp"
#include "settings/choices.hpp"

namespace zoplin::generator::prompts {
namespace {

// Builds GenParams from the stored JSON settings, starting at the struct's defaults and
// overwriting a field only when its key holds a usable value. Topics and levels are checked
// against the known ones; the three plain texts need only be strings. The pointer returned here
// leads into the map, so it is valid only while that entry exists.
const json* find(const settings::SettingsMap& settings, const char* key) {
  auto it = settings.find(key);
  return it == settings.end() ? nullptr : &it->second;
}

void read_text(const settings::SettingsMap& settings, const char* key, std::string& out) {
  if (const json* value = find(settings, key); value != nullptr && value->is_string())
    out = value->get<std::string>();
}

}  // namespace

GenParams GenParams::from_settings(const settings::SettingsMap& settings) {
  GenParams params;
  if (const json* topics = find(settings, "domain_topics"); topics && topics->is_array()) {
    std::vector<std::string> list;
    for (const auto& entry : *topics) {
      if (!entry.is_string()) continue;
      const auto& slug = entry.get_ref<const std::string&>();
      if (known_domain(slug))
        list.push_back(slug);
      else
        left_out_once("domain_topics", slug);
    }
    // The stored list replaces the defaults only if something survived: one known and one unknown
    // slug give a list of one, while an empty or wholly unknown list keeps both default topics.
    if (!list.empty()) params.domain_topics = std::move(list);
  }
  // A level this build does not offer leaves its domain at the default level.
  if (const json* levels = find(settings, "domain_levels"); levels && levels->is_object()) {
    for (const auto& [slug, level] : levels->items()) {
      if (!level.is_string()) continue;
      const auto& text = level.get_ref<const std::string&>();
      // The slug is checked first, so an entry wrong in both parts is reported by its slug alone.
      if (!known_domain(slug))
        left_out_once("domain_levels", slug);
      else if (!settings::choices::among(settings::choices::kLevels, text))
        left_out_once("domain_levels", text);
      else
        params.domain_levels[slug] = text;
    }
  }
  read_text(settings, "learning_language", params.learning_language);
  read_text(settings, "learning_level", params.learning_level);
  read_text(settings, "app_language", params.app_language);
  return params;
}

}  // namespace zoplin::generator::prompts
