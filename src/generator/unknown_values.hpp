// Stored setting values that this build does not know (a store edited by hand or written by
// another version): they are left out of what is generated, and each is logged once per run.
#pragma once

#include <string_view>

namespace zoplin::generator {

// Logs "setting {key}: unknown value {value} left out" the first time this pair is met.
void left_out_once(std::string_view key, std::string_view value);

}  // namespace zoplin::generator
