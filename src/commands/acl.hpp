// Which window's page may send which program command. A call is allowed only from a page of the
// embedded bundle (zoplin://app/) and only for a command on its window's list.
#pragma once

#include <span>
#include <string_view>

#include "util/result.hpp"

namespace zoplin::commands::acl {

// The commands the page of a window sends; empty for an unknown label.
std::span<const std::string_view> allowed_commands(std::string_view window);

// Fails with "Command {name} not allowed by ACL" unless `page_uri` is a page of the bundle and
// `command` is on the list of `window`.
Result<void> check(std::string_view window, std::string_view page_uri, std::string_view command);

}  // namespace zoplin::commands::acl
