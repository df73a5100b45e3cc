// The peer's uid from the kernel's socket tables: sock_diag first, /proc/net/tcp as a fallback.
#include "daemon/peer_uid.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "util/files.hpp"
#include "util/system.hpp"
#include "util/unique_fd.hpp"

namespace zoplin::daemon {
namespace {

// Both ends of the connection as the peer sees them: its own address first.
struct Ends {
  sockaddr_storage peer{};
  sockaddr_storage self{};
  int family = 0;
};

Result<Ends> ends_of(int fd) {
  Ends e;
  socklen_t len = sizeof e.peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&e.peer), &len) != 0)
    return Err{"getpeername: " + util::errno_text(errno)};
  len = sizeof e.self;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&e.self), &len) != 0)
    return Err{"getsockname: " + util::errno_text(errno)};
  e.family = e.peer.ss_family;
  if (e.family != AF_INET && e.family != AF_INET6) return Err{"not an internet socket"};
  return e;
}

// Copies the address and port of `a` into a sock_diag socket id's fields (network byte order).
void put_end(const sockaddr_storage& a, __be16* port, __be32* addr) {
  if (a.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(a);
    *port = in.sin_port;
    std::memcpy(addr, &in.sin_addr, sizeof in.sin_addr);
  } else {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
    *port = in6.sin6_port;
    std::memcpy(addr, &in6.sin6_addr, sizeof in6.sin6_addr);
  }
}

// One exact lookup (not a dump) of the peer's socket: source the peer's end, destination ours.
Result<uid_t> uid_by_sock_diag(const Ends& e) {
  util::UniqueFd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!nl) return Err{"sock_diag: " + util::errno_text(errno)};
  timeval tv{1, 0};  // the kernel answers at once; the bound only guards a broken one
  ::setsockopt(nl.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 req;
  } msg{};
  msg.header.nlmsg_len = sizeof msg;
  msg.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.header.nlmsg_flags = NLM_F_REQUEST;
  msg.req.sdiag_family = static_cast<__u8>(e.family);
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  put_end(e.peer, &msg.req.id.idiag_sport, msg.req.id.idiag_src);
  put_end(e.self, &msg.req.id.idiag_dport, msg.req.id.idiag_dst);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.get(), &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
      0)
    return Err{"sock_diag: " + util::errno_text(errno)};
  alignas(nlmsghdr) char buf[8192];
  ssize_t n = ::recv(nl.get(), buf, sizeof buf, 0);
  if (n < 0) return Err{"sock_diag: " + util::errno_text(errno)};
  auto len = static_cast<unsigned>(n);
  for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
      return Err{"sock_diag: " + util::errno_text(-err->error)};
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
    return static_cast<uid_t>(static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid);
  }
  return Err{"sock_diag: no answer for the peer"};
}

// An end as /proc/net/tcp prints it: the address's 32-bit words in host order as %08X, then the
// port in hex.
std::string proc_end(const sockaddr_storage& a) {
  __be16 port = 0;
  __be32 words[4] = {};
  put_end(a, &port, words);
  std::string out;
  const int count = a.ss_family == AF_INET ? 1 : 4;
  for (int i = 0; i < count; ++i) out += fmt::format("{:08X}", words[i]);
  return out + fmt::format(":{:04X}", ntohs(port));
}

Result<uid_t> uid_by_proc(const Ends& e) {
  const char* table = e.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
  // A busy machine lists thousands of sockets at ~150 bytes each.
  TRY_ASSIGN(std::string text, util::files::read_all(table, std::size_t{64} << 20));
  auto uid = uid_in_proc_net_tcp(text, proc_end(e.peer), proc_end(e.self));
  if (!uid) return Err{fmt::format("{}: the peer is not listed", table)};
  return *uid;
}

// The whitespace-separated fields of a line.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    std::size_t end = line.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = line.size();
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace

std::optional<uid_t> uid_in_proc_net_tcp(std::string_view table, std::string_view local,
                                         std::string_view remote) {
  // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
  constexpr std::size_t kLocal = 1, kRemote = 2, kUid = 7;
  while (!table.empty()) {
    const std::size_t lf = table.find('\n');
    const std::string_view line = table.substr(0, lf);
    table = lf == std::string_view::npos ? std::string_view() : table.substr(lf + 1);
    const auto f = fields(line);
    if (f.size() <= kUid || f[kLocal] != local || f[kRemote] != remote) continue;
    uid_t uid = 0;
    auto [end, ec] = std::from_chars(f[kUid].data(), f[kUid].data() + f[kUid].size(), uid);
    if (ec == std::errc() && end == f[kUid].data() + f[kUid].size()) return uid;
  }
  return std::nullopt;
}

Result<uid_t> peer_uid_from_proc(int fd) {
  TRY_ASSIGN(Ends e, ends_of(fd));
  return uid_by_proc(e);
}

Result<uid_t> loopback_peer_uid(int fd) {
  TRY_ASSIGN(Ends e, ends_of(fd));
  auto uid = uid_by_sock_diag(e);
  if (uid) return uid;
  auto listed = uid_by_proc(e);
  if (listed) return listed;
  return Err{fmt::format("{}; {}", uid.error(), listed.error())};
}

Result<uid_t> peer_uid(int fd) {
  sockaddr_storage self{};
  socklen_t len = sizeof self;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0)
    return Err{"getsockname: " + util::errno_text(errno)};
  if (self.ss_family != AF_UNIX) return loopback_peer_uid(fd);
  ucred cred{};
  len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return Err{"SO_PEERCRED: " + util::errno_text(errno)};
  return cred.uid;
}

}  // namespace zoplin::daemon
