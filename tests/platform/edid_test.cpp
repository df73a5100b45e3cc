// EDID blocks as monitors send them: the identity numbers and the product name.
#include "platform/edid.hpp"

#include <array>
#include <cstring>

#include <gtest/gtest.h>

namespace zoplin::platform::edid {
namespace {

using Block = std::array<std::uint8_t, 128>;

// A base block of manufacturer "DEL" (0x10AC), product 0xA0C2, serial 0x4C4B3331, with a product
// name descriptor in the second slot.
Block dell_block() {
  Block b{};
  const std::uint8_t header[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00,
                                 0x10, 0xac, 0xc2, 0xa0, 0x31, 0x33, 0x4b, 0x4c};
  std::memcpy(b.data(), header, sizeof header);
  const std::uint8_t name[] = {0,   0,   0,   0xfc, 0,   'D', 'E', 'L',  'L',
                               ' ', 'U', '2', '7',  '2', '0', 'Q', '\n', ' '};
  std::memcpy(b.data() + 72, name, sizeof name);
  return b;
}

TEST(Edid, ReadsTheIdentityAndTheProductName) {
  auto id = parse(dell_block());
  ASSERT_TRUE(id);
  EXPECT_EQ(id->vendor, 0x10acu);
  EXPECT_EQ(id->model, 0xa0c2u);
  EXPECT_EQ(id->serial, 0x4c4b3331u);
  EXPECT_EQ(id->name, "DELL U2720Q");
}

TEST(Edid, RefusesShortOrHeaderlessBlocks) {
  auto b = dell_block();
  EXPECT_FALSE(parse(std::span<const std::uint8_t>(b.data(), 127)));
  b[0] = 0x01;
  EXPECT_FALSE(parse(b));
  Block zero{};
  EXPECT_FALSE(parse(zero));
}

TEST(Edid, ABlockWithoutANameGivesNumbersOnly) {
  auto b = dell_block();
  b[75] = 0xff;  // the descriptor becomes a serial-number text
  auto id = parse(b);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->name, "");
  EXPECT_EQ(id->vendor, 0x10acu);
}

}  // namespace
}  // namespace zoplin::platform::edid
