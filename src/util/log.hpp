// Diagnostics: single lines tagged "[zoplin]" and an area, on standard output (standard error for
// daemon failures). Tests may install a sink that receives every line instead.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zoplin::util::log {

enum class Stream { out, err };

// Writes "[zoplin][area] message" (or "[zoplin] message" when area is empty).
void info(std::string_view area, std::string_view message);
void error(std::string_view area, std::string_view message);

template <class... A>
void infof(std::string_view area, fmt::format_string<A...> f, A&&... args) {
  info(area, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void errorf(std::string_view area, fmt::format_string<A...> f, A&&... args) {
  error(area, fmt::format(f, std::forward<A>(args)...));
}

// The text of a tagged line without writing it.
std::string tagged(std::string_view area, std::string_view message);

// Replaces the output for the whole process; an empty function restores the standard streams.
using Sink = std::function<void(Stream, const std::string& line)>;
void set_sink(Sink sink);

// While a Batch lives, the lines its thread writes are held and then written at once, in their
// order, when it ends: a burst of lines costs one write of the log rather than one per line.
// Lines of other threads are written as usual meanwhile. Batches on one thread may nest; the
// outermost one writes.
class Batch {
 public:
  Batch();
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
};

// At most `limit` bytes of untrusted text for a log line, cut on a UTF-8 boundary.
std::string clip(std::string_view text, std::size_t limit = 200);

// A value from outside (an id, a source, a path, a reader's error) made safe for a log line:
// clipped as by clip(), then every control character (C0, DEL and the C1 range, so CR, LF, NUL
// and ANSI escapes among them) written as a visible escape ("\n", "\r", "\t", "\x1b",
// "\u009b"), so the value can neither end the line nor forge or recolour another.
std::string outside(std::string_view text, std::size_t limit = 200);

}  // namespace zoplin::util::log
