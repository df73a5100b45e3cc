// Who is on the other end of an accepted loopback TCP or Unix-domain connection: the user id owning
// the peer's socket, so the daemon can close a connection of another user's process before reading
// from it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "util/result.hpp"

namespace zoplin::daemon {

// The uid of the socket at the other end of `fd`, a connected TCP socket whose both ends are on
// this machine. Asked of the kernel over NETLINK_SOCK_DIAG for the exact pair of addresses; where
// that is not available, looked up by the same addresses in /proc/net/tcp or /proc/net/tcp6. An
// error when neither knows the peer (it may already have closed).
Result<uid_t> loopback_peer_uid(int fd);

// The uid of the peer of an accepted connection: for a Unix-domain socket the credentials the
// kernel recorded at connect, for TCP loopback_peer_uid.
Result<uid_t> peer_uid(int fd);

// The fallback alone: the peer looked up in /proc/net/tcp or /proc/net/tcp6.
Result<uid_t> peer_uid_from_proc(int fd);

// The uid of the socket with local address `local` and remote address `remote` (both as the
// kernel prints them: hex address, ':', hex port) in the text of /proc/net/tcp or tcp6.
std::optional<uid_t> uid_in_proc_net_tcp(std::string_view table, std::string_view local,
                                         std::string_view remote);

}  // namespace zoplin::daemon
