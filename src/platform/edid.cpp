// The EDID 1.x base block: header, vendor/product/serial, and the four descriptors.
#include "platform/edid.hpp"

#include <algorithm>
#include <array>

namespace zoplin::platform::edid {
namespace {

constexpr std::array<std::uint8_t, 8> kHeader{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
constexpr std::size_t kBlockSize = 128;
constexpr std::size_t kFirstDescriptor = 54;
constexpr std::size_t kDescriptorSize = 18;
constexpr std::uint8_t kProductNameTag = 0xfc;

// A descriptor's 13 text bytes end at a line feed and are padded with spaces.
std::string descriptor_text(std::span<const std::uint8_t> text) {
  std::string out;
  for (auto c : text) {
    if (c == '\n' || c == 0) break;
    out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::optional<Identity> parse(std::span<const std::uint8_t> block) {
  if (block.size() < kBlockSize || !std::equal(kHeader.begin(), kHeader.end(), block.begin()))
    return std::nullopt;
  Identity id;
  id.vendor = static_cast<std::uint32_t>(block[8]) << 8 | block[9];
  id.model = static_cast<std::uint32_t>(block[10]) | static_cast<std::uint32_t>(block[11]) << 8;
  id.serial = static_cast<std::uint32_t>(block[12]) | static_cast<std::uint32_t>(block[13]) << 8 |
              static_cast<std::uint32_t>(block[14]) << 16 |
              static_cast<std::uint32_t>(block[15]) << 24;
  for (std::size_t d = 0; d < 4; ++d) {
    auto desc = block.subspan(kFirstDescriptor + d * kDescriptorSize, kDescriptorSize);
    // A display descriptor opens with three zero bytes, then its tag.
    if (desc[0] == 0 && desc[1] == 0 && desc[2] == 0 && desc[3] == kProductNameTag)
      id.name = descriptor_text(desc.subspan(5, 13));
  }
  return id;
}

}  // namespace zoplin::platform::edid
