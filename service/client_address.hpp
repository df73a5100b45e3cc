// The client a request is counted against: the connection's peer, or, when the peer is a proxy
// the operator trusts, the first untrusted hop of "X-Forwarded-For" read from the right (each proxy
// appends the address it was reached from, so only the hops trusted proxies wrote are reliable).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/router.hpp"
#include "util/result.hpp"

namespace zoplin::service {

// An address or a network ("10.0.0.0/8", "::1", "fd00::/8").
class AddressRange {
 public:
  static Result<AddressRange> parse(std::string_view text);
  bool contains(std::string_view address) const;

 private:
  std::vector<std::uint8_t> bytes_;  // 4 or 16
  unsigned prefix_ = 0;
};

// The client of a connection the TLS front relays to the server, by the port the front's inner
// connection comes from; nothing for a connection it does not relay.
using RelayedClient = std::function<std::optional<std::string>(std::uint16_t peer_port)>;

struct AddressRules {
  std::vector<AddressRange> trusted_proxies;
  RelayedClient relayed;  // empty without the TLS front
};

// The key a client is limited by: an IPv4 address, or the /64 network of an IPv6 address (one
// subscriber holds a whole /64, so single addresses would give it a fresh limit per address).
std::string client_address(const http::ServerRequest& request, const AddressRules& rules);

}  // namespace zoplin::service
