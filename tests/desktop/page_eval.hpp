// A script run in a real page view, its result as text, while the main loop turns.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace zoplin::test {

// The result of `script` in `view`, as text (null when it failed or gave null or undefined).
// `each_turn` runs on every turn of the main loop while the answer is awaited.
std::optional<std::string> evaluate(
    WebKitWebView* view, const std::string& script, const std::function<void()>& each_turn = [] {},
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace zoplin::test
