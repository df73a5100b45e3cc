// Line-at-a-time logging with a process-wide lock so lines from threads never interleave.
#include "util/log.hpp"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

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

struct Line {
  Stream stream;
  std::string text;
};

// The open batches of this thread and the lines they hold.
thread_local int batch_depth = 0;
thread_local std::vector<Line> held;

FILE* file_of(Stream stream) { return stream == Stream::out ? stdout : stderr; }

// With the lock held. The caller flushes the streams.
void put(Stream stream, std::string& line) {
  if (sink()) {
    try {
      sink()(stream, line);
    } catch (...) {
      // A test sink that throws must not take the caller down.
    }
    return;
  }
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), file_of(stream));
}

void write(Stream stream, std::string line) {
  if (batch_depth > 0) {
    held.push_back({stream, std::move(line)});
    return;
  }
  std::lock_guard guard(lock());
  put(stream, line);
  std::fflush(file_of(stream));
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

Batch::Batch() { ++batch_depth; }

Batch::~Batch() {
  if (--batch_depth > 0 || held.empty()) return;
  std::lock_guard guard(lock());
  for (Line& line : held) put(line.stream, line.text);
  held.clear();
  std::fflush(stdout);
  std::fflush(stderr);
}

void set_sink(Sink s) {
  std::lock_guard guard(lock());
  sink() = std::move(s);
}

std::string clip(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  return std::string(util::text::utf8_prefix(text, limit)) + "…";
}

namespace {

// The three-byte characters that change how a viewer lays out a line without being C0/C1
// controls: the line and paragraph separators (which split it) and the bidi marks, embeddings,
// overrides and isolates (which reorder it, so a forged id could make a line read backwards).
// Returns the code point at `i`, or 0.
unsigned layout_control(std::string_view s, std::size_t i) {
  if (i + 2 >= s.size() || static_cast<unsigned char>(s[i]) != 0xe2) return 0;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  const auto b2 = static_cast<unsigned char>(s[i + 2]);
  if ((b1 & 0xc0) != 0x80 || (b2 & 0xc0) != 0x80) return 0;
  const unsigned point = 0x2000 | ((b1 & 0x3f) << 6) | (b2 & 0x3f);
  const bool layout = point == 0x200e || point == 0x200f || point == 0x2028 || point == 0x2029 ||
                      (point >= 0x202a && point <= 0x202e) || (point >= 0x2066 && point <= 0x2069);
  return layout ? point : 0;
}

}  // namespace

std::string outside(std::string_view text, std::size_t limit) {
  const std::string clipped = clip(text, limit);
  std::string out;
  out.reserve(clipped.size());
  for (std::size_t i = 0; i < clipped.size(); ++i) {
    const auto c = static_cast<unsigned char>(clipped[i]);
    const auto next = i + 1 < clipped.size() ? static_cast<unsigned char>(clipped[i + 1]) : 0;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080..U+009F in UTF-8
      out += fmt::format("\\u{:04x}", next);
      ++i;
    } else if (auto point = layout_control(clipped, i)) {
      out += fmt::format("\\u{:04x}", point);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace zoplin::util::log
