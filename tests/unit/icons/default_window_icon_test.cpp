// The compiled-in window icon is the 32 px PNG of the design, pixel for
// pixel, in red-green-blue-alpha order.
#include "icons/default_window_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "png_reader.h"

namespace mirvel::icons::testing {
namespace {

// The compiled-in icon is compared byte for byte with the decoded PNG file, and a second test
// proves that the comparison would notice swapped colour channels.
const std::filesystem::path kIconsDir = MIRVEL_ICONS_DIR;

std::vector<std::uint8_t> decoded_32px_png() { return inspect_png(read_file(kIconsDir / "32x32.png")).rgba; }

TEST(icons, DefaultWindowIconIsTheDecoded32PixelPng) {
  const Image icon = default_window_icon();
  EXPECT_EQ(icon.width(), 32u);
  EXPECT_EQ(icon.height(), 32u);
  // 32 * 32 pixels of 4 bytes make 4096.
  ASSERT_EQ(icon.rgba().size(), 4096u);
  EXPECT_TRUE(icon.refers_to_constant());
  // The same address shows that the image refers to the constant and holds no copy.
  EXPECT_EQ(icon.rgba().data(), default_window_icon_rgba().data());

  const std::vector<std::uint8_t> png = decoded_32px_png();
  ASSERT_EQ(png.size(), 4096u);
  EXPECT_TRUE(std::ranges::equal(icon.rgba(), png));
}

TEST(icons, DefaultWindowIconStoresRedBeforeBlue) {
  const auto rgba = default_window_icon_rgba();
  std::vector<std::uint8_t> swapped(rgba.begin(), rgba.end());
  // Exchanges bytes 0 and 2 of each pixel, turning red-green-blue-alpha into blue-green-red-alpha.
  for (std::size_t i = 0; i < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
  EXPECT_NE(swapped, decoded_32px_png());
}

}  // namespace
}  // namespace mirvel::icons::testing
