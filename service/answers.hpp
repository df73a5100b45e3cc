// The service's failure answers: a JSON body {"error":{"message":…}} that the program shows.
#pragma once

#include <chrono>
#include <string>

#include "http/router.hpp"

namespace zoplin::service {

http::ServerResponse error_answer(int status, const std::string& message);
// A 429 or 503 that also says when to come back ("retry-after", whole seconds, at least 1).
http::ServerResponse retry_answer(int status, const std::string& message,
                                  std::chrono::seconds after);

}  // namespace zoplin::service
