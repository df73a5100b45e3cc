// Reading the model's batch text into a Batch: one JSON value, no duplicated key, the shape of
// the "card_batch" schema.
#pragma once

#include <string_view>

#include "generator/batch.hpp"

namespace zoplin::generator {

// The batch, or the reader's description of what is wrong with the text.
Result<Batch> read_batch(std::string_view text);

}  // namespace zoplin::generator
