// The MIRVEL application icon, drawn from geometry rather than stored as art,
// so that every size is rendered on its own pixel grid and rebuilds are exact.
#pragma once

#include <cstdint>

#include "icon_png.h"

namespace mirvel::icon_tools {

// A square rendering of the icon, `size` pixels a side (16 to 1024).
Raster draw_icon(std::uint32_t size);

}  // namespace mirvel::icon_tools
