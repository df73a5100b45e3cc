// First-letter upper-casing for prompts and deck names: the one rule lives in util/unicode.
#pragma once

#include "util/unicode.hpp"

namespace zoplin::generator {

using util::text::capitalize;

}  // namespace zoplin::generator
