// Line-at-a-time logging with a process-wide lock so lines from threads never interleave.
#include "util/log.hpp"

#include <cstdio>
#include <mutex>

#include "util/unicode.hpp"

namespace zoplin::util::log {
namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

Sink& sink() {
  static Sink s;
  return s;
}

void write(Stream stream, std::string line) {
  std::lock_guard guard(lock());
  if (sink()) {
    try {
      sink()(stream, line);
    } catch (...) {
      // A test sink that throws must not take the caller down.
    }
    return;
  }
  line.push_back('\n');
  FILE* f = stream == Stream::out ? stdout : stderr;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fflush(f);
}

}  // namespace

std::string tagged(std::string_view area, std::string_view message) {
  std::string line = "[zoplin]";
  if (!area.empty()) {
    line += '[';
    line += area;
    line += ']';
  }
  line += ' ';
  line += message;
  return line;
}

void info(std::string_view area, std::string_view message) {
  write(Stream::out, tagged(area, message));
}

void error(std::string_view area, std::string_view message) {
  write(Stream::err, tagged(area, message));
}

void set_sink(Sink s) {
  std::lock_guard guard(lock());
  sink() = std::move(s);
}

std::string clip(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  return std::string(util::text::utf8_prefix(text, limit)) + "…";
}

}  // namespace zoplin::util::log
