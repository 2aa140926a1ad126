// The committed icon files: plain RGBA PNGs, and the .ico and .icns
// containers pointing at exactly those images in the expected order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>

#include "png_reader.h"

namespace mirvel::icons::testing {
namespace {

// The tests read the committed icon files and check them at byte level. Each PNG is inspected for
// its header, chunks and a few alpha values. The containers are then walked by their own offsets
// and lengths, and the images found there go through the same PNG inspection. Bounds are asserted
// before a slice is taken, so a damaged file fails a test instead of being read past its end.
const std::filesystem::path kIconsDir = MIRVEL_ICONS_DIR;

// Reads up to four bytes, starting with the highest: 00 01 with bytes = 2 gives 256. The caller
// makes sure that the range lies inside the buffer.
std::uint32_t le(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | b[at + static_cast<std::size_t>(i)];
  return value;
}
// Each byte is widened to 32 bits before the shift, as a plain int could overflow at 24 bits. The
// bytes 00 00 01 00 give 256.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::string png_name(std::uint32_t size) { return std::to_string(size) + "x" + std::to_string(size) + ".png"; }

struct SizedFile {
  const char* name;
  std::uint32_t size;
};
// GoogleTest finds this by name and prints the file name for a parameter instead of its raw bytes.
void PrintTo(const SizedFile& file, std::ostream* out) { *out << file.name; }
// The 512 px file does not follow the size-by-size naming, so names are listed here and not built
// with png_name.
constexpr std::array<SizedFile, 7> kPngFiles = {{{"32x32.png", 32},
                                                 {"16x16.png", 16},
                                                 {"24x24.png", 24},
                                                 {"48x48.png", 48},
                                                 {"64x64.png", 64},
                                                 {"256x256.png", 256},
                                                 {"icon.png", 512}}};

class PngFile : public ::testing::TestWithParam<SizedFile> {};

TEST_P(PngFile, IsNonInterlacedEightBitRgbaWithOnlyCoreChunks) {
  const PngFacts png = inspect_png(read_file(kIconsDir / GetParam().name));
  // The exact list also demands a single IDAT chunk and rules out extra ones such as text or
  // colour profiles.
  EXPECT_EQ(png.chunk_types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_TRUE(png.crcs_match);
  EXPECT_EQ(png.width, GetParam().size);
  EXPECT_EQ(png.height, GetParam().size);
  EXPECT_EQ(png.bit_depth, 8);
  // Colour type 6 is truecolour with alpha.
  EXPECT_EQ(png.colour_type, 6);
  EXPECT_EQ(png.interlace, 0);
}

TEST_P(PngFile, HasTransparentCornersAndAnOpaqueCentre) {
  const std::uint32_t n = GetParam().size;
  const PngFacts png = inspect_png(read_file(kIconsDir / GetParam().name));
  // Guards the unchecked indexing in the lambda below.
  ASSERT_EQ(png.rgba.size(), std::size_t{n} * n * 4);
  // Alpha is the fourth byte of a pixel. For n = 16 the centre (8, 8) is at (8 * 16 + 8) * 4 + 3 =
  // 547.
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return png.rgba[(std::size_t{y} * n + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(n - 1, 0), 0);
  EXPECT_EQ(alpha(0, n - 1), 0);
  EXPECT_EQ(alpha(n - 1, n - 1), 0);
  EXPECT_EQ(alpha(n / 2, n / 2), 255);
}

// Test names may not contain a dot, so "32x32.png" becomes "32x32_png".
INSTANTIATE_TEST_SUITE_P(icons, PngFile, ::testing::ValuesIn(kPngFiles), [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
});

// The .ico directory order: 32 px first (the window icon), then by size.
constexpr std::array<std::uint32_t, 6> kIcoOrder = {32, 16, 24, 48, 64, 256};
constexpr std::size_t kIcoHeaderBytes = 6;
constexpr std::size_t kIcoEntryBytes = 16;

TEST(icons, IcoDirectoryListsSixImagesBackToBack) {
  const std::vector<std::uint8_t> ico = read_file(kIconsDir / "icon.ico");
  ASSERT_GE(ico.size(), kIcoHeaderBytes + kIcoOrder.size() * kIcoEntryBytes);
  EXPECT_EQ(le(ico, 0, 2), 0u);  // reserved
  EXPECT_EQ(le(ico, 2, 2), 1u);  // icon, not cursor
  EXPECT_EQ(le(ico, 4, 2), kIcoOrder.size());
  // The first image starts right after the directory, at 6 + 6 * 16 = 102. Each further one has to
  // begin where the previous ended, which leaves neither gaps nor overlaps.
  std::size_t next = kIcoHeaderBytes + kIcoOrder.size() * kIcoEntryBytes;
  for (std::size_t i = 0; i < kIcoOrder.size(); ++i) {
    const std::size_t entry = kIcoHeaderBytes + i * kIcoEntryBytes;
    EXPECT_EQ(le(ico, entry + 12, 4), next) << "entry " << i;
    next += le(ico, entry + 8, 4);
  }
  // Nothing may follow the last image.
  EXPECT_EQ(next, ico.size());
}

class IcoEntry : public ::testing::TestWithParam<std::size_t> {};

TEST_P(IcoEntry, DescribesTheCommittedPngOfItsSize) {
  const std::uint32_t size = kIcoOrder[GetParam()];
  const std::vector<std::uint8_t> ico = read_file(kIconsDir / "icon.ico");
  const std::size_t entry = kIcoHeaderBytes + GetParam() * kIcoEntryBytes;
  ASSERT_GE(ico.size(), entry + kIcoEntryBytes);
  // One byte cannot hold 256, so the format writes that side as 0.
  const std::uint32_t side_byte = size == 256 ? 0 : size;
  EXPECT_EQ(ico[entry + 0], side_byte);  // width
  EXPECT_EQ(ico[entry + 1], side_byte);  // height
  EXPECT_EQ(ico[entry + 2], 0);          // colour count
  EXPECT_EQ(ico[entry + 3], 0);          // reserved
  EXPECT_EQ(le(ico, entry + 4, 2), 1u);  // planes
  EXPECT_EQ(le(ico, entry + 6, 2), 32u);  // bits per pixel
  const std::size_t bytes = le(ico, entry + 8, 4);
  const std::size_t offset = le(ico, entry + 12, 4);
  ASSERT_LE(offset, ico.size());
  // The offset is checked first, so this subtraction cannot wrap; adding offset and size could
  // where size_t has 32 bits.
  ASSERT_LE(bytes, ico.size() - offset);
  const std::span<const std::uint8_t> image(ico.data() + offset, bytes);
  const PngFacts png = inspect_png(image);
  EXPECT_EQ(png.width, size);
  EXPECT_EQ(png.height, size);
  EXPECT_TRUE(std::ranges::equal(image, read_file(kIconsDir / png_name(size))));
}

// The parameter is a zero-based position, while the name counts from one: position 0 becomes
// "entry1_32px".
INSTANTIATE_TEST_SUITE_P(icons, IcoEntry, ::testing::Range<std::size_t>(0, kIcoOrder.size()), [](const auto& info) {
  return "entry" + std::to_string(info.param + 1) + "_" + std::to_string(kIcoOrder[info.param]) + "px";
});

TEST(icons, IcnsHoldsOnePngEntryPerTypeOfTheMatchingSize) {
  struct IcnsType {
    const char* code;
    std::uint32_t size;
  };
  // The walk expects exactly this order. Entries are checked for size and checksums, not against
  // the PNG files.
  constexpr std::array<IcnsType, 6> kExpected = {
      {{"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}}};
  const std::vector<std::uint8_t> icns = read_file(kIconsDir / "icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  // The stored length covers the whole file, including this 8-byte header.
  EXPECT_EQ(be32(icns, 4), icns.size());
  std::size_t at = 8;
  std::size_t index = 0;
  while (at + 8 <= icns.size() && index < kExpected.size()) {
    const std::string code(icns.begin() + static_cast<std::ptrdiff_t>(at), icns.begin() + static_cast<std::ptrdiff_t>(at + 4));
    const std::uint32_t length = be32(icns, at + 4);
    // An entry's length includes its own 8-byte header. A smaller value would wrap in length - 8
    // below.
    ASSERT_GE(length, 8u);
    ASSERT_LE(length, icns.size() - at);
    const PngFacts png = inspect_png(std::span(icns).subspan(at + 8, length - 8));
    EXPECT_EQ(code, kExpected[index].code);
    EXPECT_EQ(png.width, kExpected[index].size) << code;
    EXPECT_EQ(png.height, kExpected[index].size) << code;
    EXPECT_TRUE(png.crcs_match) << code;
    at += length;
    ++index;
  }
  // The loop may stop at the end of the file or after six entries, so both checks are needed: this
  // one catches missing entries, the next one leftover bytes.
  EXPECT_EQ(index, kExpected.size());
  EXPECT_EQ(at, icns.size());
}

}  // namespace
}  // namespace mirvel::icons::testing
