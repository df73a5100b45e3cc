// The content settings that steer generation, with their fallbacks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "settings/store.hpp"

namespace zoplin::generator::prompts {

struct GenParams {
  std::string learning_language = "english";
  std::string learning_level = "intermediate";
  std::string app_language = "english";
  std::vector<std::string> domain_topics{"ai_ml", "software_engineering"};
  std::map<std::string, std::string> domain_levels;

  // Values are taken as stored (no trimming or case change); each key falls back on its own.
  // Topics and levels this build does not know are left out (logged once each).
  static GenParams from_settings(const settings::SettingsMap& settings);
};

}  // namespace zoplin::generator::prompts

namespace zoplin::generator {
using prompts::GenParams;
}
