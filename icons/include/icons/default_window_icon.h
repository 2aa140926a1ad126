// The application's default window icon: the 32 px image of the icon design,
// decoded at build time and compiled in as constant RGBA pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "util/image.h"

namespace mirvel::icons {

inline constexpr std::uint32_t kDefaultWindowIconSide = 32;
inline constexpr std::size_t kDefaultWindowIconBytes = std::size_t{kDefaultWindowIconSide} * kDefaultWindowIconSide * 4;

// The raw pixels: red, green, blue, alpha; top row first.
std::span<const std::uint8_t, kDefaultWindowIconBytes> default_window_icon_rgba();

// An image referring to those pixels; copies share them.
Image default_window_icon();

}  // namespace mirvel::icons
