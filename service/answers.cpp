// The service's failure answers.
#include "service/answers.hpp"

#include <algorithm>

namespace zoplin::service {

// Builds failure answers in two layers: error_answer makes the JSON body and retry_answer adds a
// header to it.
http::ServerResponse error_answer(int status, const std::string& message) {
  return http::ServerResponse::json({{"error", {{"message", message}}}}, status);
}

http::ServerResponse retry_answer(int status, const std::string& message,
                                  std::chrono::seconds after) {
  auto answer = error_answer(status, message);
  // The wait is raised to 1, so 0 or a negative count is sent as "1".
  answer.headers.push_back(
      {"Retry-After", std::to_string(std::max<std::chrono::seconds::rep>(1, after.count()))});
  return answer;
}

}  // namespace zoplin::service
