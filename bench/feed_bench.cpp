// Feed throughput on generated RSS and Atom documents up to the 2 MiB body cap: the parse alone,
// and the decoding of the body to UTF-8 followed by the parse, as the fetch does it.
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "generator/news/charset.hpp"
#include "generator/news/parse.hpp"

namespace {

using zoplin::generator::news::decode_body;
using zoplin::generator::news::parse_feed;

// A document of at least `bytes` bytes: the head, entries made by `entry` from their number, the
// tail.
template <class Entry>
std::string document(std::size_t bytes, std::string_view head, Entry entry, std::string_view tail) {
  std::string doc(head);
  for (int i = 0; doc.size() < bytes; ++i) doc += entry(i);
  return doc.append(tail);
}

// Entries shaped like a news site's: a CDATA title, an entity-laden description, a date.
std::string rss_doc(std::size_t bytes) {
  const auto item = [](int i) {
    return fmt::format(
        "<item>\n  <title><![CDATA[Headline number {0} &amp; a <b>bold</b> claim]]></title>\n"
        "  <link>https://news.example.com/articles/{0}?ref=rss&amp;src=feed</link>\n"
        "  <description>&lt;p&gt;Paragraph {0} of the story: markets, models and the weather "
        "&amp;amp; more, told at some length so that the summary has to be cut somewhere past "
        "the limit of five hundred bytes.&lt;/p&gt; {1}</description>\n"
        "  <pubDate>Tue, 15 Dec 2026 10:{2:02}:00 GMT</pubDate>\n  <guid>{0}</guid>\n</item>\n",
        i, std::string(400, 'x'), i % 60);
  };
  return document(bytes,
                  "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Bench</title>", item,
                  "</channel></rss>");
}

std::string atom_doc(std::size_t bytes) {
  const auto entry = [](int i) {
    return fmt::format(
        "<entry>\n  <title type=\"html\">Entry {0} &amp;lt;tagged&amp;gt;</title>\n"
        "  <link rel=\"self\" href=\"https://atom.example.com/self/{0}\"/>\n"
        "  <link rel=\"alternate\" type=\"text/html\" "
        "href=\"https://atom.example.com/e/{0}?a=1&amp;b=2\"/>\n"
        "  <id>urn:uuid:{0}</id>\n  <updated>2026-12-15T10:{1:02}:00Z</updated>\n"
        "  <summary type=\"html\">Summary of entry {0}: {2}</summary>\n</entry>\n",
        i, i % 60, std::string(500, 'y'));
  };
  return document(bytes, "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\">",
                  entry, "</feed>");
}

// An RSS document in ISO-8859-1, as a European news site serves it: accented words throughout.
std::string latin1_doc(std::size_t bytes) {
  const auto item = [](int i) {
    return fmt::format(
        "<item>\n  <title>Caf\xe9 num\xe9ro {0} \x96 \x93la r\xe9"
        "forme\x94 &amp; apr\xe8s</title>\n"
        "  <link>https://news.example.fr/articles/{0}?ref=rss&amp;src=feed</link>\n"
        "  <description>Le ma\xeetre na\xef"
        "f a r\xe9sum\xe9 l'\xe9t\xe9 : {1} fin.</description>\n"
        "  <pubDate>Tue, 15 Dec 2026 10:{2:02}:00 +0100</pubDate>\n</item>\n",
        i, std::string(400, 'e'), i % 60);
  };
  return document(bytes,
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss version=\"2.0\">"
                  "<channel><title>Bench</title>",
                  item, "</channel></rss>");
}

template <std::string (*Make)(std::size_t)>
void BM_Parse(benchmark::State& state) {
  const std::string doc = Make(static_cast<std::size_t>(state.range(0)));
  std::size_t items = 0;
  for (auto _ : state) {
    auto parsed = parse_feed(doc);
    items = parsed.size();
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["items"] = static_cast<double>(items);
}

template <std::string (*Make)(std::size_t)>
void BM_DecodeParse(benchmark::State& state) {
  const std::string body = Make(static_cast<std::size_t>(state.range(0)));
  std::size_t items = 0;
  for (auto _ : state) {
    const auto decoded = decode_body(body, "application/xml");
    auto parsed = parse_feed(decoded.text, "https://news.example.com/feed");
    items = parsed.size();
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["items"] = static_cast<double>(items);
}

// 256 KiB to 2 MiB in doublings: the throughput should not drop as documents grow.
BENCHMARK(BM_Parse<rss_doc>)->Name("parse_feed/rss")->RangeMultiplier(2)->Range(256 << 10, 2 << 20);
BENCHMARK(BM_Parse<atom_doc>)
    ->Name("parse_feed/atom")
    ->RangeMultiplier(2)
    ->Range(256 << 10, 2 << 20);
// Budgets at 2 MiB: parse alone 400 MB/s; decode and parse 300 MB/s (UTF-8), 150 MB/s (Latin-1).
BENCHMARK(BM_DecodeParse<rss_doc>)->Name("decode_parse/rss")->Arg(2 << 20);
BENCHMARK(BM_DecodeParse<atom_doc>)->Name("decode_parse/atom")->Arg(2 << 20);
BENCHMARK(BM_DecodeParse<latin1_doc>)->Name("decode_parse/latin1")->Arg(2 << 20);

}  // namespace

BENCHMARK_MAIN();
