// The numbers and the name a monitor gives about itself in its EDID block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zoplin::platform::edid {

struct Identity {
  // The manufacturer's PNP id as the big-endian 16-bit word of bytes 8-9 (three letters, five bits
  // each); the product code and serial number as stored, little-endian.
  std::uint32_t vendor = 0;
  std::uint32_t model = 0;
  std::uint32_t serial = 0;
  // The display product name descriptor (tag 0xFC), trimmed; empty when there is none.
  std::string name;
};

// Nothing for a block shorter than 128 bytes or without the fixed EDID header.
std::optional<Identity> parse(std::span<const std::uint8_t> block);

}  // namespace zoplin::platform::edid
