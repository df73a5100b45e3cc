// Entry links as feeds write them: references resolved against a base address.
#pragma once

#include <string>
#include <string_view>

namespace zoplin::generator::news {

// The reference resolved against the base address as RFC 3986 (section 5.2) says, white space
// around the reference ignored. A reference with a scheme comes back as written; a relative one
// comes back empty when the base has no scheme.
std::string resolve_link(std::string_view base, std::string_view reference);

// Whether the address is an http or https one.
bool is_web_link(std::string_view address);

}  // namespace zoplin::generator::news
