// A JSON-schema subset: the keywords the program's strict response formats use (type, properties,
// required, additionalProperties, items, enum, minItems, maxItems, minimum, maximum, description).
// Upstream answers are checked against the schema the device asked for before they are passed on.
#pragma once

#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zoplin::service::schema {

// Fails when `schema` uses a keyword or a type outside the subset, or nests deeper than the
// checker follows; the text names where ("at /properties/cards: unsupported keyword \"oneOf\"").
Result<void> check_supported(const json& schema);

// Fails when `value` does not satisfy `schema` (which passed check_supported); the text names the
// first place that breaks it ("at /cards/3/front: expected a string").
Result<void> validate(const json& schema, const json& value);

}  // namespace zoplin::service::schema
