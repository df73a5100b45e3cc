// The identifier this machine sends to the product's service, stored as the `device_id` setting.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/clock.hpp"

namespace zoplin::db {

// The device identifier: a keyed hash of the machine id (/etc/machine-id, else
// /var/lib/dbus/machine-id) formatted as an upper-case UUID, so the raw machine id never leaves
// the process; "fallback-<hex nanoseconds>" when neither file holds an id. Never fails.
std::string hardware_uuid(const util::Clock& clock = util::system_clock());

// The same, reading the machine id from the first of `sources` that holds one.
std::string hardware_uuid_from(const std::vector<std::filesystem::path>& sources,
                               const util::Clock& clock);

}  // namespace zoplin::db
