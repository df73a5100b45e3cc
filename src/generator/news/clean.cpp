// Feed text clean-up in single passes over the text, since feeds carry up to 2 MiB.
#include "generator/news/clean.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/unicode.hpp"

namespace zoplin::generator::news {

namespace {

using util::text::unicode_space_at;

// The byte length of the control character other than white space starting at s[i] (C0, DEL,
// C1 but NEL), or 0.
std::size_t control_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return (b0 < ' ' && (b0 < '\t' || b0 > '\r')) || b0 == 0x7F ? 1 : 0;
  if (b0 != 0xC2 || i + 1 >= s.size()) return 0;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  return b1 >= 0x80 && b1 <= 0x9F && b1 != 0x85 ? 2 : 0;
}

// The text outside markup, handed out a stretch at a time. The next "<" and the next ">" are
// each searched for once per tag, so text dense in tags costs two short byte searches a tag.
class MarkupStripper {
 public:
  explicit MarkupStripper(std::string_view s) : s_(s), lt_(s.find('<')), gt_(s.find('>')) {}

  bool has_markup() const { return lt_ != std::string_view::npos || gt_ != std::string_view::npos; }

  // Appends the text up to the next tags until `out` grew by at least `want` bytes; false once
  // the whole text is out.
  bool append(std::string& out, std::size_t want) {
    const std::size_t goal =
        want == std::string_view::npos ? std::string_view::npos : out.size() + want;
    while (!done_ && out.size() < goal) {
      const auto stop = std::min(lt_, gt_);
      if (stop == std::string_view::npos) {
        out.append(s_.substr(at_));
        done_ = true;
        break;
      }
      out.append(s_.substr(at_, stop - at_));
      if (stop == gt_) {  // a ">" outside a tag is dropped
        at_ = gt_ + 1;
        gt_ = s_.find('>', at_);
        continue;
      }
      if (gt_ == std::string_view::npos) {  // an unclosed "<" drops the rest
        done_ = true;
        break;
      }
      at_ = gt_ + 1;  // the first ">" after the "<" closes the tag
      lt_ = s_.find('<', at_);
      gt_ = s_.find('>', at_);
    }
    return !done_;
  }

 private:
  std::string_view s_;
  std::size_t at_ = 0, lt_, gt_;  // where the text resumes; the next "<" and ">" from there
  bool done_ = false;
};

// One entity as a pass per entity in the documented order reads it. Only "&amp;" yields an "&",
// so an "&" can start a later entity only where the text had one or where "&amp;" stood; the
// other entities cannot overlap, so the order among them does not matter. A numeric reference
// is read as one more entity of that kind.
struct Decoded {
  char32_t to;
  std::size_t length;  // of the text replaced
};

// Digits a numeric reference may have: enough for any code point with a few leading zeros.
constexpr std::size_t kMaxDigits = 8;

int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#" digits ";" or "#x" hex digits ";" at the start of `rest`; a value that is no character
// (zero, a surrogate, past U+10FFFF) stands for U+FFFD.
std::optional<Decoded> numeric_reference(std::string_view rest) {
  if (rest.size() < 3 || rest[0] != '#') return std::nullopt;
  const bool hex = rest[1] == 'x' || rest[1] == 'X';
  std::size_t i = hex ? 2 : 1;
  std::uint32_t value = 0;
  for (std::size_t digits = 0; i < rest.size() && digits < kMaxDigits; ++i, ++digits) {
    const int d = digit_value(rest[i], hex);
    if (d < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
  }
  if (i == (hex ? 2u : 1u) || i >= rest.size() || rest[i] != ';') return std::nullopt;
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) value = 0xFFFD;
  return Decoded{value, i + 1};
}

Decoded entity_at(std::string_view s, std::size_t amp) {
  struct Entity {
    std::string_view tail;  // the name after "&"
    char to;
  };
  static constexpr std::array<Entity, 5> kLater = {
      {{"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}, {"nbsp;", ' '}}};
  std::size_t after = amp + 1;
  if (s.substr(after).starts_with("amp;")) after += 4;  // "&amp;" is an "&" now
  const auto rest = s.substr(after);
  if (auto numeric = numeric_reference(rest)) return {numeric->to, after + numeric->length - amp};
  for (const auto& e : kLater)
    if (rest.starts_with(e.tail)) return {static_cast<char32_t>(e.to), after + e.tail.size() - amp};
  return {U'&', after - amp};
}

// The longest entity ("&amp;#x" and eight digits and ";") and wide character the collapse reads
// past where it stands.
constexpr std::size_t kLookahead = 24;

// What the collapse makes of a byte. With entities left alone an "&" is a word byte. Controls
// other than white space are dropped.
enum Class : unsigned char { kWord, kBlank, kSpace, kMaySpace, kAmp, kControl };

constexpr auto kClasses = [] {
  std::array<Class, 256> t{};
  for (unsigned char c = 0; c < ' '; ++c) t[c] = kControl;
  t[0x7F] = kControl;
  t[' '] = kBlank;
  for (unsigned char c = '\t'; c <= '\r'; ++c) t[c] = kSpace;
  for (unsigned char c : {0xC2, 0xE1, 0xE2, 0xE3}) t[c] = kMaySpace;  // first bytes of wide ones
  t['&'] = kAmp;
  return t;
}();

template <bool Decode>
Class class_of(char c) {
  const Class k = kClasses[static_cast<unsigned char>(c)];
  return !Decode && k == kAmp ? kWord : k;
}

#if defined(__SSE2__)
// The bytes of a block of sixteen that end a run of bytes copied as they are (bit k for byte k):
// white space, controls, the first byte of a wide character that may be white space or a
// control, an entity's "&", and a blank followed by one of those or by another blank, or at the
// end when `next_ends`. Also E0, which the byte loop of run_end then takes as a word byte.
template <bool Decode>
unsigned run_ends(const char* block, bool next_ends) {
  const auto bytes = [](unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); };
  const auto bits = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  __m128i special = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, bytes(0x1F)), v), _mm_cmpeq_epi8(v, bytes(0x7F))),
      _mm_or_si128(_mm_cmpeq_epi8(v, bytes(0xC2)),
                   _mm_cmpeq_epi8(_mm_and_si128(v, bytes(0xFC)), bytes(0xE0))));
  if constexpr (Decode) special = _mm_or_si128(special, _mm_cmpeq_epi8(v, bytes('&')));
  const __m128i blank = _mm_cmpeq_epi8(v, bytes(' '));
  const unsigned next = (bits(_mm_or_si128(special, blank)) >> 1) | (unsigned{next_ends} << 15);
  return bits(special) | (bits(blank) & next);
}

// Skips from `j` to the first byte before `stop` that may end the run, sixteen bytes at a time;
// the byte loop of run_end decides on that byte. `j` follows a word byte.
template <bool Decode>
std::size_t skip_plain(const char* p, std::size_t j, std::size_t stop) {
  for (; j + 16 < stop; j += 16) {
    const unsigned ends = run_ends<Decode>(p + j, class_of<Decode>(p[j + 16]) != kWord);
    if (ends != 0) return j + static_cast<std::size_t>(std::countr_zero(ends));
  }
  if (stop < 16) return j;
  // The rest as the block that ends at stop, the bytes before j shifted out.
  const std::size_t base = stop - 16;
  const unsigned ends = (run_ends<Decode>(p + base, true) | 0x10000u) >> (j - base);
  return j + static_cast<std::size_t>(std::countr_zero(ends));
}
#endif

// Where the run of bytes copied as they are ends, looking from `j` and never past `stop`: word
// bytes, and single blanks between them (already collapsed). Whatever ends it is left to the
// caller; a run may also end early, since the caller goes on from there.
template <bool Decode>
std::size_t run_end(std::string_view s, std::size_t j, std::size_t stop) {
  const char* const p = s.data();
  while (j < stop) {
#if defined(__SSE2__)
    j = skip_plain<Decode>(p, j, stop);
    if (j >= stop) break;
#endif
    switch (class_of<Decode>(p[j])) {
      case kWord:
        ++j;
        continue;
      case kBlank:
        if (j + 1 < stop && class_of<Decode>(p[j + 1]) == kWord) {
          j += 2;
          continue;
        }
        return j;
      case kMaySpace:
        if (unicode_space_at(s, j) == 0 && control_at(s, j) == 0) {
          ++j;
          continue;
        }
        return j;
      default:
        return j;
    }
  }
  return j;
}

// Collapses white space, and with Decode decodes entities on the way, into one output buffer.
// The text may come in stretches: each call reads on from where the last one stopped.
template <bool Decode>
class Collapser {
 public:
  Collapser(std::size_t limit, std::size_t size) : limit_(limit) {
    out_.reserve(limit == std::string_view::npos ? size : std::min(size, limit + 1));
  }

  bool full() const { return out_.size() > limit_; }

  // Reads s[i, stop) and returns where it stopped: at stop or past it (an entity that crosses
  // it), or earlier once full. Bytes after stop are only looked at, never copied.
  std::size_t read(std::string_view s, std::size_t i, std::size_t stop) {
    while (i < stop && !full()) {
      switch (class_of<Decode>(s[i])) {
        case kBlank:
        case kSpace:
          blank();
          ++i;
          continue;
        case kMaySpace:
          if (const std::size_t n = unicode_space_at(s, i); n > 0) {
            blank();
            i += n;
            continue;
          }
          if (const std::size_t n = control_at(s, i); n > 0) {
            i += n;
            continue;
          }
          break;
        case kControl:
          ++i;
          continue;
        case kAmp: {
          const auto entity = entity_at(s, i);
          i += entity.length;
          put(entity.to);
          continue;
        }
        case kWord:
          break;
      }
      if (!start_word()) break;
      // With a limit, no more is copied than one byte past it.
      const auto bound =
          limit_ == std::string_view::npos ? stop : std::min(stop, i + (limit_ + 1 - out_.size()));
      const auto j = run_end<Decode>(s, i + 1, bound);
      out_.append(s.data() + i, j - i);
      i = j;
    }
    return i;
  }

  std::string take() { return std::move(out_); }

 private:
  void blank() { pending_ = !out_.empty(); }

  // A decoded character: white space and controls as in the text.
  void put(char32_t c) {
    std::string encoded;  // short: never allocates
    util::text::append_utf8(encoded, c);
    if (unicode_space_at(encoded, 0) > 0) {
      blank();
    } else if (control_at(encoded, 0) == 0 && start_word()) {
      out_.append(encoded);
    }
  }

  // The blank owed before a word; false when the output is full.
  bool start_word() {
    if (pending_) out_.push_back(' ');
    pending_ = false;
    return !full();
  }

  std::size_t limit_;
  std::string out_;
  bool pending_ = false;  // white space seen since the last word, after the first one
};

// The stretch of text between tags copied before the collapse reads on: summaries keep 500 bytes.
constexpr std::size_t kStripStretch = 2048;

}  // namespace

std::string strip_markup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  MarkupStripper(s).append(out, std::string_view::npos);
  return out;
}

std::string decode_entities(std::string s) {
  const std::string_view view(s);
  std::size_t amp = view.find('&');
  if (amp == std::string_view::npos) return s;
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  for (; amp != std::string_view::npos; amp = view.find('&', i)) {
    out.append(view.substr(i, amp - i));
    const auto entity = entity_at(view, amp);
    util::text::append_utf8(out, entity.to);
    i = amp + entity.length;
  }
  out.append(view.substr(i));
  return out;
}

std::string decode_xml_entities(std::string_view s) {
  struct Entity {
    std::string_view from;
    char to;
  };
  static constexpr std::array<Entity, 5> kEntities = {
      {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  for (auto amp = s.find('&'); amp != std::string_view::npos; amp = s.find('&', i)) {
    out.append(s.substr(i, amp - i));
    const auto rest = s.substr(amp);
    if (const auto numeric = numeric_reference(rest.substr(1))) {
      util::text::append_utf8(out, numeric->to);
      i = amp + 1 + numeric->length;
      continue;
    }
    const auto* e = std::find_if(kEntities.begin(), kEntities.end(),
                                 [rest](const Entity& e) { return rest.starts_with(e.from); });
    out.push_back(e == kEntities.end() ? '&' : e->to);
    i = amp + (e == kEntities.end() ? 1 : e->from.size());
  }
  out.append(s.substr(i));
  return out;
}

std::string collapse_spaces(std::string_view s, std::size_t limit) {
  Collapser<false> text(limit, s.size());
  text.read(s, 0, s.size());
  return text.take();
}

std::string clean_text(std::string_view s, std::size_t limit, std::string& scratch) {
  MarkupStripper markup(s);
  Collapser<true> text(limit, s.size());
  if (!markup.has_markup()) {
    text.read(s, 0, s.size());
    return text.take();
  }
  // Entities and wide characters may continue in the next stretch: until the last one, the
  // collapse stops short of the end by as much as it reads ahead.
  scratch.clear();
  std::size_t i = 0;
  for (bool more = true; more && !text.full();) {
    more = markup.append(scratch, kStripStretch);
    const auto stop = more ? scratch.size() - std::min(scratch.size(), kLookahead) : scratch.size();
    i = text.read(scratch, i, stop);
  }
  return text.take();
}

}  // namespace zoplin::generator::news
