// The launch notice against the fake service: its request, and the identifiers that send none.
#include "generator/launch.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"

namespace zoplin::generator {
namespace {

TEST(LaunchNotice, APostWithTheDeviceAndTheVersionAndNoBody) {
  test::FakeService service;
  auto config = ServiceConfig::from_url(service.base_url());
  ASSERT_TRUE(config);
  send_launch_notice(*config, "5F1C0000-0000-4000-8000-000000000001", "0.1.12");
  auto requests = service.requests();
  // The count is asserted first, so that requests[0] exists and a repeated request would be
  // noticed.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/launch");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(http::find_header(requests[0].headers, "x-zoplin-device"),
            "5F1C0000-0000-4000-8000-000000000001");
  EXPECT_EQ(http::find_header(requests[0].headers, "x-zoplin-version"), "0.1.12");
}

TEST(LaunchNotice, NoRequestWithoutAHardwareIdentifierOrAService) {
  test::FakeService service;
  auto config = ServiceConfig::from_url(service.base_url());
  ASSERT_TRUE(config);
  // Both an empty identifier and one that starts with 'fallback-' must stop the notice, even when
  // nothing follows the prefix. One service receives all three calls, so the single check after
  // the loop covers them together.
  for (const char* device : {"", "fallback-18c2a9f3e1d", "fallback-"})
    send_launch_notice(*config, device, "0.1.12");
  EXPECT_TRUE(service.requests().empty());
  // Nobody listening: given up silently, within the time-out.
  auto nobody = ServiceConfig::from_url("http://127.0.0.1:9");
  ASSERT_TRUE(nobody);
  // A steady clock measures the wait, so a change of the system time cannot distort it.
  auto start = std::chrono::steady_clock::now();
  send_launch_notice(*nobody, "5F1C0000-0000-4000-8000-000000000001", "0.1.12");
  // The extra second is slack on top of the call's own time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLaunchTimeout + std::chrono::seconds(1));
}

}  // namespace
}  // namespace zoplin::generator
