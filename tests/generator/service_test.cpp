// The product web service's address checks, device credentials and request headers, and the fake
// service the other generator tests talk to.
#include "generator/service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/build_config.hpp"
#include "support/fake_service.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {
namespace {

using generator::ServiceConfig;

TEST(ServiceConfig, AcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* url;
    const char* base;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com/v1/", "https://api.example.com/v1"},
      {"HTTPS://api.example.com", "HTTPS://api.example.com"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://localhost:9/", "http://localhost:9"},
      {"http://LocalHost", "http://LocalHost"},
      {"http://[::1]:5000", "http://[::1]:5000"},
      {"http://api.example.com", nullptr},
      {"http://127.0.0.1.example.com", nullptr},
      {"http://localhost.example.com", nullptr},
      {"http://127.0.0.1.", nullptr},
      {"http://127.1.2.3", "http://127.1.2.3"},
      {"http://user@127.0.0.1", nullptr},
      {"https://user:pw@api.example.com", nullptr},
      {"ftp://api.example.com", nullptr},
      {"api.example.com", nullptr},
      {"https://", nullptr},
      {"https://api.example.com/?x=1", nullptr},
      {"https://api.example.com/a b", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto config = ServiceConfig::from_url(c.url);
    if (c.base == nullptr) {
      ASSERT_FALSE(config) << c.url;
      // Only the start of the message is fixed, so the rest may go on to describe the address.
      EXPECT_THAT(config.error(), ::testing::StartsWith("service: bad address")) << c.url;
    } else {
      // The streamed message is evaluated only when the assertion fails, so error() is not called
      // on a result that holds a value.
      ASSERT_TRUE(config) << c.url << ": " << config.error();
      EXPECT_EQ(config->base_url, c.base);
    }
  }
}

// Each case has its own block, so its ScopedEnv is gone before the next one sets the same
// variable.
TEST(ServiceConfig, BuildAddressUnlessTheEnvironmentOverridesIt) {
  {
    ScopedEnv unset(generator::kServiceUrlEnv, nullptr);
    auto config = ServiceConfig::load();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->url("/generate"), std::string(build::kServiceUrl) + "/generate");
  }
  {
    ScopedEnv empty(generator::kServiceUrlEnv, "");
    auto config = ServiceConfig::load();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->base_url, build::kServiceUrl);
  }
  {
    // The final slash of the override is dropped, so appending "/generate" gives one slash and not
    // two.
    ScopedEnv over(generator::kServiceUrlEnv, "http://127.0.0.1:4000/");
    auto config = ServiceConfig::load();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->url("/generate"), "http://127.0.0.1:4000/generate");
  }
  {
    // A remote override over plain http is refused, not replaced by the build address.
    ScopedEnv remote(generator::kServiceUrlEnv, "http://example.com");
    EXPECT_FALSE(ServiceConfig::load());
  }
}

// An identifier such as ABCD-1234 is used as it is and the setting is not consulted. One that
// starts with "fallback-" gives way to the stored device_id, and "unknown" is the last resort. The
// steps share one database and each changes the same row, so their order matters.
TEST(ResolveAuth, HardwareIdElseDeviceIdSettingElseUnknown) {
  auto conn = memory_db();
  EXPECT_EQ(generator::resolve_auth(conn, "ABCD-1234").device, "ABCD-1234");
  // Settings hold JSON text, so the stored string needs its own quotes inside the C++ literal.
  ASSERT_TRUE(
      conn.execute("UPDATE settings SET value = ?1 WHERE key = 'device_id'", "\"my-device\""));
  EXPECT_EQ(generator::resolve_auth(conn, "fallback-1a2b").device, "my-device");
  EXPECT_EQ(generator::resolve_auth(conn, "").device, "my-device");
  ASSERT_TRUE(conn.execute("UPDATE settings SET value = ?1 WHERE key = 'device_id'", "\"\""));
  EXPECT_EQ(generator::resolve_auth(conn, "fallback-1").device, "");
  // 42 is valid JSON but not a string, so it cannot name a device and the result is the same as
  // for a deleted row.
  ASSERT_TRUE(conn.execute("UPDATE settings SET value = ?1 WHERE key = 'device_id'", "42"));
  EXPECT_EQ(generator::resolve_auth(conn, "fallback-1").device, "unknown");
  ASSERT_TRUE(conn.execute("DELETE FROM settings WHERE key = 'device_id'"));
  EXPECT_EQ(generator::resolve_auth(conn, "fallback-1").device, "unknown");
  // The real reader gives the machine's identifier or falls back; either way a device is named.
  EXPECT_FALSE(generator::resolve_auth(conn).device.empty());
}

// The base address has a path of its own, /api, which must be kept in front of /generate.
TEST(ChatRequest, PostsToGenerateWithItsHeadersInOrder) {
  auto service = ServiceConfig::from_url("https://svc.example.com/api");
  ASSERT_TRUE(service);
  auto request = generator::chat_request(*service, {"DEV-1"});
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://svc.example.com/api/generate");
  // This has to be an ASSERT: the checks below index the list and would read past its end if it
  // were shorter.
  ASSERT_EQ(request.headers.size(), 4u);
  EXPECT_EQ(request.headers[0].name, "x-zoplin-device");
  EXPECT_EQ(request.headers[0].value, "DEV-1");
  EXPECT_EQ(request.headers[1].name, "x-title");
  EXPECT_EQ(request.headers[1].value, "Zoplin");
  EXPECT_EQ(request.headers[2].name, "content-type");
  EXPECT_EQ(request.headers[2].value, "application/json");
  EXPECT_EQ(request.headers[3].name, "x-zoplin-prompts");
  EXPECT_EQ(request.headers[3].value, "0.1.0");
  // The request comes back without a body, which the caller has to supply. Redirects are off, so
  // the request and its device header go to the configured address alone.
  EXPECT_TRUE(request.body.empty());
  EXPECT_FALSE(request.follow_redirects);
}

TEST(GenerationClient, BoundsConnectTotalAndBody) {
  auto options = generator::generation_client_options();
  EXPECT_EQ(options.connect_timeout, std::chrono::seconds(15));
  EXPECT_EQ(options.total_timeout, std::chrono::seconds(120));
  // The limit is 8 MiB, that is 8 * 1024 * 1024 = 8,388,608 bytes.
  EXPECT_EQ(options.max_body_bytes, 8u * 1024 * 1024);
}

// Builds a cut-down request with just the schema name and card properties that the fake's answers
// depend on. The double braces matter: {{"type", "string"}} is an object with one key, whereas
// {"type", "string"} would become an array of two strings. Without domains the "domain" property
// is absent, which makes it a vocabulary request.
json card_batch_request(json domains = nullptr) {
  json props = {{"front", {{"type", "string"}}}, {"back", {{"type", "string"}}}};
  if (!domains.is_null()) props["domain"] = {{"type", "string"}, {"enum", domains}};
  return {{"response_format",
           {{"type", "json_schema"},
            {"json_schema",
             {{"name", "card_batch"},
              {"schema", {{"properties", {{"cards", {{"items", {{"properties", props}}}}}}}}}}}}}};
}

// The five posts depend on their order. The scripted reply is used up first, whatever the schema,
// and after it the schema name selects the answer. Card numbers run on from one answer to the
// next: the vocabulary batch takes 1 and 2, so the concept batch starts at 3.
TEST(FakeService, RecordsRequestsAndAnswersBySchema) {
  FakeService fake;
  fake.set_batch_size(2);
  fake.on_schema("news_cards", [](const json&) { return FakeReply::chat({{"cards", "news"}}); });
  fake.script({FakeReply::text(503, "<html>busy</html>")});
  auto client = http::Client::create();
  ASSERT_TRUE(client);
  auto post = [&](const json& body) {
    return client->post(fake.base_url() + "/generate", util::jsonx::dump(body),
                        {{"x-zoplin-device", "D"}, {"content-type", "application/json"}});
  };
  auto scripted = post(card_batch_request());
  ASSERT_TRUE(scripted);
  EXPECT_EQ(scripted->status, 503);
  EXPECT_EQ(scripted->body, "<html>busy</html>");

  auto vocab = post(card_batch_request());
  ASSERT_TRUE(vocab);
  // Two parses are needed, because the message content in a chat answer is itself a string holding
  // JSON.
  auto content =
      json::parse(json::parse(vocab->body)["choices"][0]["message"]["content"].get<std::string>());
  // Parsed values are compared here, so neither key order nor spacing in the fake's answer
  // matters.
  EXPECT_EQ(content, json::parse(R"({"cards":[{"back":"meaning of card 1","front":"card 1"},
                                              {"back":"meaning of card 2","front":"card 2"}]})"));
  auto concept_answer = post(card_batch_request(json::array({"security", "ai_ml"})));
  ASSERT_TRUE(concept_answer);
  auto concept_cards = json::parse(
      json::parse(concept_answer->body)["choices"][0]["message"]["content"].get<std::string>());
  EXPECT_EQ(concept_cards["cards"][0]["front"], "card 3");
  // "security" is the first entry of the enum sent above, which shows that the domain is taken
  // from the request and not from a fixed list.
  EXPECT_EQ(concept_cards["cards"][0]["domain"], "security");

  auto news = post({{"response_format", {{"json_schema", {{"name", "news_cards"}}}}}});
  ASSERT_TRUE(news);
  EXPECT_THAT(news->body, ::testing::HasSubstr("news"));
  // The schema name is a number here, so no handler can match it. The fake must answer with a
  // status and not fail on the wrong type.
  auto unknown = post({{"response_format", {{"json_schema", {{"name", 7}}}}}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);

  auto seen = fake.requests();
  // Every post is recorded, including the scripted 503 and the refused 400.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/generate");
  EXPECT_EQ(seen[0].body, util::jsonx::dump(card_batch_request()));
  EXPECT_EQ(seen[0].headers[0].name, "Host");
  ASSERT_TRUE(find_header(seen[0].headers, "x-zoplin-device"));
  EXPECT_EQ(*find_header(seen[0].headers, "x-zoplin-device"), "D");
}

// The client's limits are small to keep the test short: a hanging reply can end only by a time
// limit, and a reply of 4096 bytes exceeds the 1024 allowed.
TEST(FakeService, DelaysAndHangsUntilStopped) {
  FakeService fake;
  fake.script({FakeReply::hanging()});
  auto client =
      http::Client::create({std::chrono::milliseconds(2000), std::chrono::milliseconds(300), 1024});
  ASSERT_TRUE(client);
  auto hung = client->post(fake.base_url() + "/generate", "{}");
  ASSERT_FALSE(hung);
  EXPECT_THAT(hung.error(), ::testing::StartsWith("network: timed out"));
  // The client has already given up on the hanging reply, and the service must still be able to
  // serve the next request.
  fake.script({FakeReply::oversized(4096)});
  auto big = client->post(fake.base_url() + "/generate", "{}");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "network: response body too large");
  // A second stop must do no harm, even after a hanging reply has been handed out.
  fake.stop();
  fake.stop();
}

}  // namespace
}  // namespace zoplin::test
