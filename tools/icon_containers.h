// Icon container files built from finished PNG images: the Windows .ico
// directory and the macOS .icns bundle icon.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "util/result.h"

namespace mirvel::icon_tools {

struct SizedPng {
  std::uint32_t size;  // width and height in pixels
  std::vector<std::uint8_t> png;
};

// An .ico directory whose entries, in the given order, each hold a whole PNG
// file (256 px is written as 0 in the one-byte width and height).
Result<std::vector<std::uint8_t>> build_ico(std::span<const SizedPng> images);

// An .icns file with one PNG entry per image; each size needs an entry type
// of its own (16, 32, 64, 128, 256, 512 px).
Result<std::vector<std::uint8_t>> build_icns(std::span<const SizedPng> images);

}  // namespace mirvel::icon_tools
