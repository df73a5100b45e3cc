// One JSON line per answered request on standard output: method, path, status, milliseconds spent
// in the service and answer bytes. Never a body, a header value or the device identifier.
#pragma once

#include "http/router.hpp"

namespace zoplin::service {

// The handler, logging each answer it gives.
http::Handler logged(http::Handler handler);
// The header check, logging each refusal it gives.
http::HeaderCheck logged_check(http::HeaderCheck check);

}  // namespace zoplin::service
