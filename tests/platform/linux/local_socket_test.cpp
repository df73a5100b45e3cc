// The Unix socket client of the compositor backends: a listener whose backlog is full refuses the
// connection at once, rather than a socket that fails only at its first send.
#include "platform/linux/local_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_env.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::platform::linux {
namespace {

using namespace std::chrono_literals;

TEST(LocalSocket, AFullBacklogIsRefusedAtOnce) {
  test::TempDir dir;
  const std::string path = (dir.path() / "compositor.sock").string();
  util::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.get(), 0), 0);  // never accepts

  std::vector<LocalSocket> waiting;
  for (int i = 0; i < 16; ++i) {
    const auto began = LocalSocket::Clock::now();
    auto socket = LocalSocket::connect(path, began + 2s);
    if (!socket) {
      EXPECT_THAT(socket.error(), ::testing::HasSubstr("connect: "));
      EXPECT_LT(LocalSocket::Clock::now() - began, 500ms);
      EXPECT_GT(i, 0) << "the first connection fits the backlog";
      return;
    }
    waiting.push_back(std::move(*socket));
  }
  FAIL() << "every connection was taken for under way past a full backlog";
}

}  // namespace
}  // namespace zoplin::platform::linux
