// The feed fetch against loopback feeds: caps, time-outs, filtering and the round-robin merge.
#include "generator/news/fetch.hpp"

#include <csignal>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/build_config.hpp"
#include "support/feed_server.hpp"
#include "support/test_env.hpp"
#include "util/time.hpp"

namespace zoplin::generator::news {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Runs the whole fetch over real sockets on the local machine: a test registers replies by path,
// fetches them through a one-category table and compares the titles that come back, in order. Time
// is pinned to kNow by a manual clock, so the age limit can be tested to the second. Skipped feeds
// and dropped items are judged by the captured log as well, since the result alone does not say
// why something is missing. Redirect rules that need TLS call get_feed directly with a client of
// their own.
const util::SysTime kNow = util::SysTime(std::chrono::seconds(1'797'330'600));

// Titles and links go into the XML unescaped, so they must not contain markup characters. Without
// a link, the title also forms the address, which means two entries with the same title would
// count as one article.
struct Entry {
  std::string title;
  // Fresh by default; nullopt leaves the pubDate element out altogether.
  std::optional<util::SysTime> date = kNow;
  std::string link = "";  // "https://news.example/<title>" unless given
};

std::string rss(const std::vector<Entry>& entries) {
  std::string doc = "<rss><channel><title>F</title>";
  for (const auto& e : entries) {
    doc += "<item><title>" + e.title + "</title><link>" +
           (e.link.empty() ? "https://news.example/" + e.title : e.link) + "</link>";
    // Written in the RFC 3339 form although RSS uses the RFC 2822 one; the date reader takes both.
    if (e.date) doc += "<pubDate>" + util::rfc3339_utc(*e.date) + "</pubDate>";
    doc += "</item>";
  }
  return doc + "</channel></rss>";
}

// A document of exactly `bytes` bytes holding one item "big".
std::string padded_feed(std::size_t bytes) {
  std::string doc = rss({{"big"}});
  // The blanks go after the item and before the closing tags, so the item stays intact. `bytes`
  // must be at least the length of the bare document, or the unsigned subtraction wraps to a huge
  // count.
  doc.insert(doc.size() - std::string("</channel></rss>").size(), bytes - doc.size(), ' ');
  return doc;
}

std::vector<std::string> titles(const std::vector<FeedItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.title);
  return out;
}

// Holds a server, a clock standing at kNow and a log capture, all new for each test. Log lines of
// several fetches within one test add up.
class FeedFetch : public ::testing::Test {
 protected:
  // `existing` lists the addresses of articles already known, and `limit` caps the merged result,
  // not a single feed.
  std::vector<FeedItem> fetch(const std::vector<std::string>& paths,
                              const std::vector<std::string>& existing = {},
                              std::size_t limit = 5) {
    return fetch_feed_items({"tech"}, existing, limit, server_.table("tech", paths), clock_, 2s);
  }
  test::FeedServer server_;
  util::ManualClock clock_{kNow};
  test::LogCapture log_;
};

TEST_F(FeedFetch, BodySizeCap) {
  // Exactly at the cap is still accepted; the replies below pass it by one byte, each in a
  // different way.
  server_.serve("/at-cap", padded_feed(kFeedBodyCap));
  EXPECT_THAT(titles(fetch({"/at-cap"})), ElementsAre("big"));

  auto declared = test::Reply::text(200, rss({{"declared"}}));
  // The body is a small, valid feed; only the announced length passes the cap.
  declared.declared_length = kFeedBodyCap + 1;
  declared.close = true;
  auto chunked = test::Reply::text(200, padded_feed(kFeedBodyCap + 1));
  // Chunked replies announce no total length, so the size is known only by counting while reading.
  chunked.chunked = true;
  auto over = test::Reply::text(200, padded_feed(kFeedBodyCap + 1));
  // Within the cap as bytes, over it once the invalid byte becomes U+FFFD.
  std::string grows = padded_feed(kFeedBodyCap - 1);
  // Overwrites the final ">" and keeps the length at cap - 1. U+FFFD takes three bytes in UTF-8,
  // so decoding adds two and gives cap + 1.
  grows.back() = '\xFF';
  for (auto& [path, reply] : std::vector<std::pair<std::string, test::Reply>>{
           {"/declared", declared},
           {"/chunked", chunked},
           {"/over", over},
           {"/grows", test::Reply::text(200, grows)}}) {
    server_.serve(path, reply);
    EXPECT_TRUE(fetch({path}).empty()) << path;
  }
}

// Publishers move feeds (http to https, a new path) and answer with redirects; a chain is followed
// to its end within five redirects, relative locations included.
TEST_F(FeedFetch, RedirectChainsAreFollowedUpToFive) {
  server_.serve("/final", rss({{"moved"}}));
  server_.serve("/r1", test::Reply::redirect(301, server_.url("/r2")));
  server_.serve("/r2", test::Reply::redirect(302, "/r3"));
  // Has no leading slash, so it is resolved against /r3 and gives /r4.
  server_.serve("/r3", test::Reply::redirect(308, "r4"));
  server_.serve("/r4", test::Reply::redirect(307, server_.url("/r5")));
  server_.serve("/r5", test::Reply::redirect(303, server_.url("/final")));
  EXPECT_THAT(titles(fetch({"/r1"})), ElementsAre("moved"));
  // Five redirects make six requests, the last one for the feed itself.
  EXPECT_THAT(server_.requested(), ElementsAre("/r1", "/r2", "/r3", "/r4", "/r5", "/final"));

  // Six in a row, a loop, and a redirect without a location are skipped, and say so.
  server_.serve("/r0", test::Reply::redirect(301, server_.url("/r1")));
  // No address repeats twice in a row here; the loop ends by the same count as a long chain and
  // logs the same message.
  server_.serve("/loop-a", test::Reply::redirect(302, server_.url("/loop-b")));
  server_.serve("/loop-b", test::Reply::redirect(302, server_.url("/loop-a")));
  server_.serve("/nowhere", test::Reply::text(301, ""));
  for (const char* path : {"/r0", "/loop-a"}) {
    EXPECT_TRUE(fetch({path}).empty()) << path;
    EXPECT_TRUE(log_.contains("more than 5 redirects, skipped")) << path;
  }
  EXPECT_TRUE(fetch({"/nowhere"}).empty());
  EXPECT_TRUE(log_.contains("redirect without a usable address, skipped"));
}

// A feed reached over https is never followed to http, where the same request would travel in
// the clear; the plain server is never asked.
TEST_F(FeedFetch, ARedirectFromHttpsToHttpIsRefused) {
  ::signal(SIGPIPE, SIG_IGN);
  test::TempDir dir;
  auto identity = test::self_signed_identity();
  // The temporary stream is closed at the end of this statement, so the certificate is completely
  // written before the client is created with it.
  std::ofstream(dir.path() / "ca.pem") << identity.cert_pem;
  server_.serve("/plain", rss({{"clear"}}));
  server_.serve("/secure-again", rss({{"secure"}}));
  test::LoopbackServer tls(
      [&](const test::LoopbackRequest& request) {
        if (request.target == "/same") return test::Reply::redirect(301, "/feed");
        if (request.target == "/feed") return test::Reply::text(200, rss({{"secure"}}));
        // Any other target, such as /down, is sent to the plain server.
        return test::Reply::redirect(301, server_.url("/plain"));
      },
      identity);
  http::ClientOptions options;
  // The certificate is self-signed, so the client has to be given it as its own authority or the
  // TLS handshake would fail.
  options.ca_file = (dir.path() / "ca.pem").string();
  auto client = http::Client::create(options);
  ASSERT_TRUE(client);
  EXPECT_EQ(get_feed(*client, tls.url("/down")), std::nullopt);
  EXPECT_TRUE(log_.contains("redirect from https to http refused"));
  // Shows that the refusal comes before the request, not after an answer has been read.
  EXPECT_TRUE(server_.requested().empty());
  auto kept = get_feed(*client, tls.url("/same"));
  ASSERT_TRUE(kept);
  // The result carries the address that finally answered, not the one asked for.
  EXPECT_EQ(kept->url, tls.url("/feed"));
  // From http to https is no downgrade.
  server_.serve("/up", test::Reply::redirect(301, tls.url("/feed")));
  auto up = get_feed(*client, server_.url("/up"));
  ASSERT_TRUE(up);
  EXPECT_EQ(up->url, tls.url("/feed"));
}

// Publishers refuse a request without an agent; each names the program and its version.
TEST_F(FeedFetch, RequestsNameTheProgramAsTheirAgent) {
  test::LoopbackServer picky([](const test::LoopbackRequest& request) {
    auto agent = request.header("User-Agent");
    // The refusals are plain text without entries. As the status is not looked at, it is this body
    // that leaves the result empty when the agent is wrong.
    if (!agent || agent->empty()) return test::Reply::text(403, "no agent");
    if (*agent != "Zoplin/" + std::string(build::kVersion) + " (feed reader)")
      return test::Reply::text(403, "unknown agent");
    return test::Reply::text(200, rss({{"welcome"}}));
  });
  // The table is built by hand because this feed lives on a server other than the fixture's.
  FeedTable table{{"tech", {picky.url("/feed")}}};
  EXPECT_THAT(titles(fetch_feed_items({"tech"}, {}, 5, table, clock_, 2s)), ElementsAre("welcome"));
}

// A date-only or zoneless dc:date used to read as no date, so an item of 2019 passed the 48-hour
// filter as news.
TEST_F(FeedFetch, OldItemsWithDateOnlyOrZonelessDatesAreStale) {
  server_.serve("/dc",
                "<rss xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel>"
                "<item><title>old</title><link>https://n.example/old</link>"
                "<dc:date>2019-08-27</dc:date></item>"
                "<item><title>older</title><link>https://n.example/older</link>"
                "<dc:date>2020/1/10 14:33:00</dc:date></item>"
                "<item><title>today</title><link>https://n.example/today</link>"
                "<dc:date>2026-12-15</dc:date></item></channel></rss>");
  // Today's bare date counts as midnight UTC, 37,800 seconds before kNow and well within the limit
  // of 172,800.
  EXPECT_THAT(titles(fetch({"/dc"})), ElementsAre("today"));
  EXPECT_TRUE(log_.contains("dropped 2 seen-or-stale items"));
}

TEST_F(FeedFetch, FailedFeedsAreSkippedAndTheOthersStillFetched) {
  server_.serve("/hang", test::Reply::hang());
  server_.serve("/drop", test::Reply::drop());
  server_.serve("/ok", rss({{"fine"}}));
  server_.serve("/error", test::Reply::text(503, rss({{"error-page"}})));
  auto table = server_.table("tech", {"/hang", "/drop", "/missing", "/error", "/ok"});
  // Nothing listens on this port, so the connection itself fails.
  table[0].urls.push_back("http://127.0.0.1:" + std::to_string(test::closed_port()) + "/");
  // The time-out is shorter than elsewhere because the hanging feed uses all of it.
  auto items = fetch_feed_items({"tech"}, {}, 5, table, clock_, 300ms);
  // An error status is not looked at: its body is parsed like any feed.
  EXPECT_THAT(titles(items), ElementsAre("error-page", "fine"));
  // Six feeds are listed, but the one on the closed port never reaches this server.
  EXPECT_EQ(server_.requested().size(), 5u);
}

TEST_F(FeedFetch, DropsKnownAndStaleItemsAndSaysHowMany) {
  // 172,800 seconds before kNow, so 2026-12-13T10:30:00Z. An item dated exactly then is kept and
  // one a second older is dropped.
  const auto cutoff = kNow - std::chrono::seconds(kStaleAfterSeconds);
  server_.serve("/f", rss({{"edge", cutoff},
                           {"stale", cutoff - 1s},
                           {"undated", std::nullopt},
                           {"known", kNow, "https://news.example/known/"},
                           {"fresh"}}));
  auto items = fetch({"/f"}, {"  https://news.example/known//  "});
  // An item without a date cannot be shown to be stale, so it stays.
  EXPECT_THAT(titles(items), ElementsAre("edge", "undated", "fresh"));
  EXPECT_EQ(items[0].category, "tech");
  EXPECT_TRUE(log_.contains("[zoplin][news] dropped 2 seen-or-stale items (cutoff 172800s)"));
}

TEST_F(FeedFetch, NothingDroppedLogsNothing) {
  server_.serve("/f", rss({{"a"}}));
  EXPECT_EQ(fetch({"/f"}).size(), 1u);
  // An empty log also means that a successful fetch reports nothing else.
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(FeedFetch, AtMostEightPerFeedAndTheCutIsNotCountedAsDropped) {
  std::vector<Entry> many = {{"old", kNow - 72h}};
  for (int i = 0; i < 20; ++i) many.push_back({"n" + std::to_string(i)});
  server_.serve("/many", rss(many));
  // With a limit of 100, only the cap per feed can shorten the result.
  auto items = fetch({"/many"}, {}, 100);
  // The stale item stands first in the document yet uses none of the eight places, so filtering
  // comes before the cut. The twelve items cut off are missing from the logged count.
  EXPECT_THAT(titles(items), ElementsAre("n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"));
  EXPECT_TRUE(log_.contains("dropped 1 seen-or-stale items"));
}

TEST_F(FeedFetch, MergesRoundRobinTakingEachArticleOnce) {
  server_.serve("/a", rss({{"a1"}, {"a2"}, {"a3"}}));
  server_.serve("/b", rss({{"b1"}}));
  server_.serve("/c", rss({{"c1"}, {"c2"}}));
  // Round one gives a1, b1, c1 and round two a2, c2, as /b has run out. That makes five, the
  // default limit, so a3 is left.
  EXPECT_THAT(titles(fetch({"/a", "/b", "/c"})), ElementsAre("a1", "b1", "c1", "a2", "c2"));
  EXPECT_THAT(titles(fetch({"/a", "/b", "/c"}, {}, 2)), ElementsAre("a1", "b1"));
  EXPECT_TRUE(fetch({"/a"}, {}, 0).empty());

  // The same article in two feeds comes from the feed visited first in its round.
  server_.serve("/x", rss({{"x1"}, {"x-copy", kNow, "https://news.example/shared/"}}));
  server_.serve("/y", rss({{"y-copy", kNow, "https://news.example/shared"}}));
  // y-copy is taken in round one and x-copy would come in round two, so the later feed wins here.
  // Their links differ only by a slash and count as the same.
  EXPECT_THAT(titles(fetch({"/x", "/y"})), ElementsAre("x1", "y-copy"));
}

TEST_F(FeedFetch, DecodesByTheHeaderCharsetAndSaysWhenItIsUnknown) {
  // The byte E9 is "é" in ISO-8859-1 but invalid in UTF-8 before "<", so the title shows which
  // decoding was used.
  const std::string latin1 = "<rss><item><title>Caf\xe9</title><link>/caf\xe9</link></item></rss>";
  auto reply = [&](std::string content_type) {
    auto r = test::Reply::text(200, latin1);
    r.headers = {{"Content-Type", std::move(content_type)}};
    return r;
  };
  server_.serve("/latin1", reply("application/rss+xml; charset=ISO-8859-1"));
  server_.serve("/unknown", reply("text/xml; charset=x-martian"));
  auto items = fetch({"/latin1", "/unknown"});
  // Both feeds send the same bytes, but the links decode differently, so neither item is taken for
  // a copy of the other.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, "Caf\u00e9");
  // A relative link is resolved against the feed's own address.
  EXPECT_EQ(items[0].link, server_.url("/caf\u00e9"));
  EXPECT_EQ(items[1].title, "Caf\uFFFD");
  EXPECT_TRUE(log_.contains("[zoplin][news] feed " + server_.url("/unknown") +
                            ": unknown charset \"x-martian\", read as UTF-8"));
  // A charset that is understood leaves no log line about its feed.
  EXPECT_FALSE(log_.contains(server_.url("/latin1")));
}

}  // namespace
}  // namespace zoplin::generator::news
