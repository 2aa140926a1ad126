/*
 * Exercises how an image holds its pixel bytes and how those bytes become BGRA. An image either
 * refers to a constant array or owns a vector, and the tests tell the two apart by comparing data
 * addresses as well as contents. Copies are checked first, then moves, then the conversion, which
 * is where a byte count that does not fit width and height is reported. Building an image with
 * such a count succeeds, so the error has to come from the converter.
 */
#include "util/image.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace mirvel {
namespace {

// Constant images point into this array instead of copying it, so it needs static storage. The
// eight values all differ, which makes a swapped or misplaced channel visible.
constexpr std::array<std::uint8_t, 8> kTwoPixels = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(Image, CopyOfAConstantImageSharesTheBytes) {
  const Image original = Image::from_constant(kTwoPixels, 2, 1);
  const Image copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_TRUE(copy.refers_to_constant());
  // Equal contents would also hold for a duplicate; equal addresses prove that the bytes are
  // shared.
  EXPECT_EQ(copy.rgba().data(), kTwoPixels.data());
  EXPECT_EQ(copy.rgba().size(), kTwoPixels.size());
  EXPECT_EQ(copy.width(), 2u);
  EXPECT_EQ(copy.height(), 1u);

  // The target starts out owning bytes, so the assignment has to switch it from owned to constant
  // storage.
  Image assigned = Image::from_owned({9, 9, 9, 9}, 1, 1);
  assigned = original;
  EXPECT_TRUE(assigned.refers_to_constant());
  EXPECT_EQ(assigned.rgba().data(), kTwoPixels.data());
}

TEST(Image, CopyOfAnOwnedImageDuplicatesTheBytes) {
  // Held by pointer so that the test can destroy the original before it reads the copies.
  auto original = std::make_unique<Image>(Image::from_owned({1, 2, 3, 4, 5, 6, 7, 8}, 2, 1));
  EXPECT_FALSE(original->refers_to_constant());
  const Image copy = *original;
  EXPECT_FALSE(copy.refers_to_constant());
  EXPECT_NE(copy.rgba().data(), original->rgba().data());
  EXPECT_TRUE(std::ranges::equal(copy.rgba(), original->rgba()));

  // The opposite switch: a constant image has to become the owner of its own duplicate.
  Image assigned = Image::from_constant(kTwoPixels, 2, 1);
  assigned = copy;
  EXPECT_FALSE(assigned.refers_to_constant());
  EXPECT_NE(assigned.rgba().data(), copy.rgba().data());

  // The copies stay readable after the original is gone.
  original.reset();
  EXPECT_EQ(std::vector<std::uint8_t>(copy.rgba().begin(), copy.rgba().end()),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(assigned.rgba()[7], 8);
}

TEST(Image, MovingKeepsTheBytesAndEmptiesTheSource) {
  Image source = Image::from_owned({1, 2, 3, 4}, 1, 1);
  // Taken before the move, so that a move which silently copies would show up as a different
  // address.
  const std::uint8_t* bytes = source.rgba().data();
  Image moved = std::move(source);
  EXPECT_EQ(moved.rgba().data(), bytes);
  EXPECT_FALSE(moved.refers_to_constant());
  EXPECT_EQ(source.rgba().size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from image is empty
  EXPECT_EQ(source.width(), 0u);        // NOLINT(bugprone-use-after-move)

  Image target = Image::from_constant(kTwoPixels, 2, 1);
  target = std::move(moved);
  EXPECT_EQ(target.rgba().data(), bytes);
  EXPECT_EQ(target.rgba()[3], 4);
}

TEST(ToNativeBgra, SwapsRedAndBlueOfEveryPixel) {
  const auto bgra = to_native_bgra(Image::from_constant(kTwoPixels, 2, 1));
  ASSERT_TRUE(bgra.ok()) << bgra.error().message;
  // Bytes 0 and 2 of a pixel trade places while green and alpha stay: 1,2,3,4 becomes 3,2,1,4.
  EXPECT_EQ(*bgra, (std::vector<std::uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
  EXPECT_EQ(kTwoPixels[0], 1);  // the constant source is untouched

  // Zero by zero needs zero bytes, so an empty image is a valid input with an empty result, not an
  // error.
  const auto empty = to_native_bgra(Image::from_owned({}, 0, 0));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

struct BadSize {
  std::size_t bytes;
  std::uint32_t width;
  std::uint32_t height;
};

class ToNativeBgraBadSize : public testing::TestWithParam<BadSize> {};

TEST_P(ToNativeBgraBadSize, IsRefusedWithTheCounts) {
  const auto& [bytes, width, height] = GetParam();
  // Building the image must not fail; only the conversion refuses it.
  const Image image = Image::from_owned(std::vector<std::uint8_t>(bytes, 0x7F), width, height);
  const auto bgra = to_native_bgra(image);
  ASSERT_FALSE(bgra.ok());
  const std::string& message = bgra.error().message;
  // Width is widened before multiplying. For 65536 by 65536 the message must name 17179869184
  // bytes, where 32-bit arithmetic would give 0 and match the empty buffer.
  EXPECT_NE(message.find("needs " + std::to_string(std::uint64_t{width} * height * 4) + " RGBA bytes"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("has " + std::to_string(bytes)), std::string::npos) << message;
}

// A 2 by 2 image needs 16 bytes, so 15, 17 and 18 miss it on both sides. 4096 bytes would fit 32
// by 32 but are one row too many for 32 by 31, which needs 3968.
INSTANTIATE_TEST_SUITE_P(Counts, ToNativeBgraBadSize,
                         testing::Values(BadSize{15, 2, 2}, BadSize{17, 2, 2}, BadSize{18, 2, 2},
                                         BadSize{0, 1, 1}, BadSize{4, 0, 0}, BadSize{4, 1, 0},
                                         BadSize{4096, 32, 31},
                                         // 65536 * 65536 * 4 wraps to 0 in 32 bits
                                         BadSize{0, 65536, 65536}, BadSize{4, 0xFFFFFFFFu, 0xFFFFFFFFu}));

// Eight bytes cover two pixels, but 2 by 2 needs sixteen. Without the refusal, the conversion
// would read past the end of the array.
TEST(ToNativeBgra, ConstantImageWithTooFewBytesIsRefused) {
  const auto bgra = to_native_bgra(Image::from_constant(kTwoPixels, 2, 2));
  ASSERT_FALSE(bgra.ok());
  EXPECT_NE(bgra.error().message.find("2 by 2"), std::string::npos) << bgra.error().message;
}

}  // namespace
}  // namespace mirvel
