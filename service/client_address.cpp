// Addresses are compared as bytes, so that "::ffff:10.0.0.1", "10.0.0.1" and spelling variants of
// one IPv6 address are one client.
#include "service/client_address.hpp"

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>

#include "util/text.hpp"

namespace zoplin::service {
namespace {

namespace ip = boost::asio::ip;

// Works out the key a request is counted under, starting from the connection's peer and following
// forwarded hops only while they fall in trusted ranges. read_address is the one way text becomes
// an address, so peers, hops and configured ranges are normalised alike before bytes_of or key_of
// sees them. AddressRange::parse keeps a network as bytes and a prefix length; contains compares
// another address with it, and trusted asks the ranges in turn.
std::optional<ip::address> read_address(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  boost::system::error_code ec;
  auto address = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  // A mapped address left as IPv6 would have 16 bytes and never match a 4-byte IPv4 range.
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return address;
}

std::vector<std::uint8_t> bytes_of(const ip::address& address) {
  if (address.is_v4()) {
    auto b = address.to_v4().to_bytes();
    return {b.begin(), b.end()};
  }
  auto b = address.to_v6().to_bytes();
  return {b.begin(), b.end()};
}

std::string key_of(const ip::address& address) {
  if (address.is_v4()) return address.to_string();
  auto bytes = address.to_v6().to_bytes();
  // Clears the lower 64 bits, so 2001:db8::1 and 2001:db8::2 both give "2001:db8::/64".
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return ip::address_v6(bytes).to_string() + "/64";
}

bool trusted(const AddressRules& rules, std::string_view address) {
  for (const auto& range : rules.trusted_proxies)
    if (range.contains(address)) return true;
  return false;
}

// The "X-Forwarded-For" hops in order, every such header joined as one list.
std::vector<std::string_view> forwarded_hops(const http::ServerRequest& request) {
  std::vector<std::string_view> hops;
  for (const auto& [name, value] : request.headers) {
    if (!util::text::iequals_ascii(name, "x-forwarded-for")) continue;
    std::string_view rest = value;
    for (;;) {
      auto comma = rest.find(',');
      // The views point into the request's headers and must not outlive it; spaces around a hop
      // stay and are trimmed by read_address.
      hops.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return hops;
}

}  // namespace

Result<AddressRange> AddressRange::parse(std::string_view text) {
  auto slash = text.find('/');
  auto address = read_address(text.substr(0, slash));
  if (!address) return Err{fmt::format("not an address: {:?}", std::string(text))};
  AddressRange range;
  range.bytes_ = bytes_of(*address);
  const unsigned bits = static_cast<unsigned>(range.bytes_.size() * 8);
  range.prefix_ = bits;
  if (slash != std::string_view::npos) {
    unsigned prefix = 0;
    std::string_view digits = text.substr(slash + 1);
    // Three digits at most keep the number within 999, so it cannot overflow before the range
    // check.
    if (digits.empty() || digits.size() > 3)
      return Err{fmt::format("bad prefix in {:?}", std::string(text))};
    for (char c : digits) {
      if (c < '0' || c > '9') return Err{fmt::format("bad prefix in {:?}", std::string(text))};
      prefix = prefix * 10 + static_cast<unsigned>(c - '0');
    }
    if (prefix > bits) return Err{fmt::format("bad prefix in {:?}", std::string(text))};
    range.prefix_ = prefix;
  }
  return range;
}

bool AddressRange::contains(std::string_view text) const {
  auto address = read_address(text);
  if (!address) return false;
  auto bytes = bytes_of(*address);
  // An IPv4 address never lies in an IPv6 range, or the reverse, even with prefix 0.
  if (bytes.size() != bytes_.size()) return false;
  for (unsigned bit = 0; bit < prefix_; bit += 8) {
    // Only the last byte compared can be partial: for /12 the second step has left = 4 and mask
    // 0xF0.
    const unsigned left = std::min(8U, prefix_ - bit);
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - left));
    if ((bytes[bit / 8] & mask) != (bytes_[bit / 8] & mask)) return false;
  }
  return true;
}

std::string client_address(const http::ServerRequest& request, const AddressRules& rules) {
  std::string peer = request.peer;
  if (rules.relayed) {
    if (auto client = rules.relayed(request.peer_port)) peer = *client;
  }
  auto nearest = read_address(peer);
  if (!nearest) return peer;  // not reached: the server names its peers as addresses
  if (!trusted(rules, peer)) return key_of(*nearest);
  auto hops = forwarded_hops(request);
  // With A, B, P in the list and only P trusted, the walk passes P and stops at B, so A is never
  // read. If every hop is trusted, the leftmost one is used.
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    auto address = read_address(*hop);
    // A hop no proxy could have written came from the client: the proxy that passed it on is
    // the client's side of the trust boundary.
    if (!address) break;
    nearest = address;
    if (!trusted(rules, address->to_string())) break;
  }
  return key_of(*nearest);
}

}  // namespace zoplin::service
