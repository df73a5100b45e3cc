// The tray menu's texts in the seven interface languages.
#pragma once

#include <string_view>

namespace zoplin::tray::menu {

// The text of menu row `key` in `language` (as app_language stores it: "english", "chinese",
// "japanese", "korean", "french", "spanish", "german"). Both compare byte for byte; any other
// language gives the English text, an unknown key the empty text. The result views static
// storage: nothing is allocated.
std::string_view tr(std::string_view language, std::string_view key);

}  // namespace zoplin::tray::menu
