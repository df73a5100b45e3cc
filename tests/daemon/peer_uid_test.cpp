// Who is on the other end of a loopback connection: this user's process, another user's process,
// and the table read where the kernel's socket diagnostics are not available.
#include "daemon/peer_uid.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/other_user.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::test {
namespace {

// A listening socket on 127.0.0.1 (or ::1) and a free port.
struct Listener {
  // The constructor asserts nothing: a failed step only leaves `bound` false, so a test must check
  // `bound` before it relies on `port` or `addr`.
  explicit Listener(int family) : family(family) {
    fd = util::UniqueFd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto& in = reinterpret_cast<sockaddr_in&>(addr);
      in.sin_family = AF_INET;
      in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof in;
    } else {
      auto& in6 = reinterpret_cast<sockaddr_in6&>(addr);
      in6.sin6_family = AF_INET6;
      in6.sin6_addr = in6addr_loopback;
      len = sizeof in6;
    }
    // The port in `addr` is still 0 here, so the kernel picks a free one at bind. `getsockname`
    // then writes the chosen port back into `addr`, and without that step `connect_here` would aim
    // at port 0.
    bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
            ::listen(fd.get(), 16) == 0 &&
            ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(addr).sin_port
                                   : reinterpret_cast<sockaddr_in6&>(addr).sin6_port);
    this->addr = addr;
    this->len = len;
  }
  // Connects from this process (the caller keeps the returned end open).
  util::UniqueFd connect_here() const {
    // The kernel completes a loopback connect from the listen backlog, so one thread can connect
    // first and call `accept_one` afterwards without blocking itself.
    util::UniqueFd c(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(c.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) return {};
    return c;
  }
  util::UniqueFd accept_one() const {
    // The five-second wait turns a connection that never comes into an empty descriptor, which the
    // caller's assertion reports, where a bare accept would hang the run.
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return {};
    return util::UniqueFd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
  int family;
  util::UniqueFd fd;
  bool bound = false;
  std::uint16_t port = 0;
  sockaddr_storage addr{};
  socklen_t len = 0;
};

TEST(PeerUid, AConnectionOfThisProcessIsThisUsers) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    Listener listener(family);
    // The skip leaves the whole test, not just this round. IPv4 comes first in the list, so its
    // checks have already run by then.
    if (!listener.bound && family == AF_INET6) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(listener.bound);
    // `client` stays in scope to the end of the round, which keeps the far end open during both
    // look-ups.
    auto client = listener.connect_here();
    ASSERT_TRUE(client);
    auto accepted = listener.accept_one();
    ASSERT_TRUE(accepted);
    auto uid = daemon::loopback_peer_uid(accepted.get());
    ASSERT_TRUE(uid) << uid.error();
    EXPECT_EQ(*uid, ::geteuid());
    // The same connection is looked up a second time through the proc table, so the two ways of
    // asking have to agree.
    auto listed = daemon::peer_uid_from_proc(accepted.get());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(*listed, ::geteuid());
  }
}

// When both ends belong to one user, a look-up that mixed up the ends would still give the
// expected uid. Here the ends have different owners, so only the uid of the connecting side
// matches.
TEST(PeerUid, AConnectionOfAnotherUsersProcessIsTheirs) {
  ZOPLIN_REQUIRE_OTHER_USER();
  Listener listener(AF_INET);
  ASSERT_TRUE(listener.bound);
  const sockaddr_storage addr = listener.addr;
  const socklen_t len = listener.len;
  ForkedChild other([addr, len](int report) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0)
      (void)!::write(report, "c", 1);
    ::pause();  // holds the connection until killed
  });
  // The child reports only after its connect succeeded, so waiting for the "c" here means the
  // connection is already queued when it is accepted.
  ASSERT_EQ(other.read_report(1, 5000), "c");
  auto accepted = listener.accept_one();
  ASSERT_TRUE(accepted);
  auto uid = daemon::loopback_peer_uid(accepted.get());
  ASSERT_TRUE(uid) << uid.error();
  EXPECT_EQ(*uid, kOtherUid);
  auto listed = daemon::peer_uid_from_proc(accepted.get());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, kOtherUid);
}

TEST(PeerUid, AClosedSocketHasNoPeer) {
  util::UniqueFd unconnected(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_FALSE(daemon::loopback_peer_uid(unconnected.get()));
}

// The text of /proc/net/tcp: the uid of the row whose two ends match, in that order.
TEST(PeerUid, TheProcTableIsReadByBothEnds) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n"
      "   0: 0100007F:1092 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
      "1 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0100007F:C350 0100007F:1092 01 00000000:00000000 00:00000000 00000000 65534        0 "
      "2 1 0000000000000000 20 4 30 10 -1\n"
      "   2: 0100007F:1092 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 "
      "3 1 0000000000000000 20 4 30 10 -1\n";
  // Swapping the two ends selects the other row and so the other uid. Port C351 is in no row and
  // gives no uid, which must stay distinct from uid 0, a real answer in two of the cases.
  struct Case {
    const char* local;
    const char* remote;
    std::optional<uid_t> uid;
  } cases[] = {
      {"0100007F:C350", "0100007F:1092", 65534},
      {"0100007F:1092", "0100007F:C350", 0},
      {"0100007F:C351", "0100007F:1092", std::nullopt},
      {"0100007F:1092", "00000000:0000", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(daemon::uid_in_proc_net_tcp(table, c.local, c.remote), c.uid) << c.local;
  EXPECT_EQ(daemon::uid_in_proc_net_tcp("", "0100007F:C350", "0100007F:1092"), std::nullopt);
}

}  // namespace
}  // namespace zoplin::test
