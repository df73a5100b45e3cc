// The launch notice: one POST "/launch" per start, telling the product's web service that the
// program started on this device. Its answer is never read.
#pragma once

#include <chrono>
#include <string_view>

#include "generator/service.hpp"

namespace zoplin::generator {

// The whole request, connection included, within this.
inline constexpr std::chrono::seconds kLaunchTimeout{5};

// Sends the notice with "x-zoplin-device" and "x-zoplin-version" and no body, unless `device` is
// empty or a "fallback-" identifier (no hardware id, nothing to count). Blocking for up to the
// time-out; every outcome is dropped silently.
void send_launch_notice(const ServiceConfig& service, std::string_view device,
                        std::string_view version);

// The same for this machine's identifier and the configured service. Runs on the blocking pool.
void launch_ping(std::string_view version);

}  // namespace zoplin::generator
