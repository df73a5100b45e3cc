// A SAX reader over nlohmann-json's DOM builder that keeps number texts and bounds the depth, and
// a serializer whose output stops at a cap.
#include "util/exact_json.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <random>

#include <fmt/format.h>

namespace zoplin::util::exact_json {
namespace {

using DomParser = nlohmann::detail::json_sax_dom_parser<json>;

// The parser calls these members on this type, so they hide the builder's own.
class Reader : public DomParser {
 public:
  Reader(json& root, Document& doc, int max_depth)
      : DomParser(root, /*allow_exceptions=*/false), doc_(doc), max_depth_(max_depth) {}

  bool start_object(std::size_t len) { return enter() && DomParser::start_object(len); }
  bool start_array(std::size_t len) { return enter() && DomParser::start_array(len); }
  bool end_object() { return leave() && DomParser::end_object(); }
  bool end_array() { return leave() && DomParser::end_array(); }
  bool key(std::string& val) { return unmarked(val) && DomParser::key(val); }
  bool string(std::string& val) { return unmarked(val) && DomParser::string(val); }
  bool number_float(double, const std::string& text) {
    std::string placeholder = fmt::format("{}{}", doc_.marker, doc_.numbers.size());
    doc_.numbers.push_back(text);
    return DomParser::string(placeholder);
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ <= max_depth_) return true;
    error_ = std::string(kTooDeep);
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }
  // A source string holding the marker would be taken for a number on the way out.
  bool unmarked(const std::string& val) {
    if (val.find(doc_.marker) == std::string::npos) return true;
    error_ = "the document holds a reserved text";
    return false;
  }

  Document& doc_;
  int max_depth_;
  int depth_ = 0;
  std::string error_;
};

// A control character leads the marker, so in written text it always appears escaped.
std::string new_marker() {
  std::random_device random;
  std::uniform_int_distribution<std::uint64_t> any;
  return fmt::format("\x01zoplin-number-{:016x}#", any(random));
}

struct TooLong {};

class CappedOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit CappedOutput(std::size_t cap) : cap_(cap) {}
  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t length) override {
    if (text_.size() + length > cap_) throw TooLong{};
    text_.append(s, length);
  }
  std::string take() { return std::move(text_); }

 private:
  std::size_t cap_;
  std::string text_;
};

// The marker as the serializer writes it inside a string: `"\u0001zoplin-number-…#`.
std::string written_marker(const std::string& marker) { return "\"\\u0001" + marker.substr(1); }

}  // namespace

Result<Document> read(std::string_view text, int max_depth) {
  Document doc;
  doc.marker = new_marker();
  json root;
  Reader reader(root, doc, max_depth);
  const bool done = json::sax_parse(text, &reader);
  if (!done || !reader.error().empty())
    return Err{reader.error().empty() ? std::string("invalid json") : reader.error()};
  doc.value = std::move(root);
  return doc;
}

Result<std::string> write(const Document& doc, int indent, std::size_t cap) {
  const std::string too_long = fmt::format("the written document would exceed {} bytes", cap);
  const std::string marker = written_marker(doc.marker);
  // Each placeholder may be longer than its number; the final length is checked again below.
  const std::size_t slack = doc.numbers.size() * (marker.size() + 24);
  auto out = std::make_shared<CappedOutput>(cap + slack);
  try {
    nlohmann::detail::serializer<json> serializer(out, ' ', json::error_handler_t::replace);
    serializer.dump(doc.value, indent >= 0, false, static_cast<unsigned>(std::max(indent, 0)));
  } catch (const TooLong&) {
    return Err{too_long};
  }
  std::string dumped = out->take();
  if (doc.numbers.empty()) return dumped;
  std::string result;
  result.reserve(dumped.size());
  std::size_t at = 0;
  for (;;) {
    std::size_t found = dumped.find(marker, at);
    if (found == std::string::npos) break;
    std::size_t digits = found + marker.size();
    std::size_t index = 0;
    auto [end, ec] = std::from_chars(dumped.data() + digits, dumped.data() + dumped.size(), index);
    if (ec != std::errc() || end == dumped.data() + dumped.size() || *end != '"' ||
        index >= doc.numbers.size())
      return Err{"a kept number could not be written back"};
    result.append(dumped, at, found - at);
    result += doc.numbers[index];
    at = static_cast<std::size_t>(end - dumped.data()) + 1;
  }
  result.append(dumped, at);
  if (result.size() > cap) return Err{too_long};
  return result;
}

}  // namespace zoplin::util::exact_json
