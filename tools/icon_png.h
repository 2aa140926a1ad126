// PNG reading and writing for the icon build tools. Only the one flavour the
// icon files use: 8-bit RGBA, not interlaced, chunks IHDR, IDAT, IEND.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "util/result.h"

namespace mirvel::icon_tools {

// Straight-alpha RGBA pixels, top row first, no row padding.
struct Raster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Same raster in, same bytes out: fixed filter choice and compression level.
std::vector<std::uint8_t> encode_png(const Raster& raster);

// Refuses anything that is not a well-formed file of the flavour above
// (bad signature or CRC, other colour types, interlacing, extra chunks).
Result<Raster> decode_png(std::span<const std::uint8_t> file);

}  // namespace mirvel::icon_tools
