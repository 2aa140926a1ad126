/*
 * Holds RGBA pixels behind a span that points either at outside memory or at a vector the image
 * owns. Copies and moves keep span and owner in step, so readers need not know which case applies.
 * Dimensions are stored as given and compared with the byte count only on conversion to the native
 * channel order.
 */
#include "util/image.h"

#include <string>
#include <utility>

namespace mirvel {

Image Image::from_constant(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  Image image;
  image.pixels_ = rgba;
  image.width_ = width;
  image.height_ = height;
  return image;
}

Image Image::from_owned(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  Image image;
  image.owned_ = std::make_unique<std::vector<std::uint8_t>>(std::move(rgba));
  image.pixels_ = *image.owned_;
  image.width_ = width;
  image.height_ = height;
  return image;
}

Image::Image(const Image& other) : pixels_(other.pixels_), width_(other.width_), height_(other.height_) {
  // The copied span still points into the other image's vector; without this it would dangle once
  // that image is destroyed.
  if (other.owned_) {
    owned_ = std::make_unique<std::vector<std::uint8_t>>(*other.owned_);
    pixels_ = *owned_;
  }
}

Image& Image::operator=(const Image& other) {
  // The copy is complete before it is moved in, so a failed allocation leaves this image
  // unchanged.
  if (this != &other) *this = Image(other);
  return *this;
}

Image::Image(Image&& other) noexcept
    : pixels_(std::exchange(other.pixels_, {})),
      owned_(std::move(other.owned_)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    // The span points into the heap vector, which moves along with owned_.
    pixels_ = std::exchange(other.pixels_, {});
    owned_ = std::move(other.owned_);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

Result<std::vector<std::uint8_t>> to_native_bgra(const Image& image) {
  // Widened before multiplying, since 65536 by 65536 would wrap to 0 in 32 bits.
  const std::uint64_t expected = std::uint64_t{image.width()} * image.height() * 4;
  const std::span<const std::uint8_t> rgba = image.rgba();
  if (rgba.size() != expected) {
    return make_error("image of " + std::to_string(image.width()) + " by " + std::to_string(image.height()) +
                      " pixels needs " + std::to_string(expected) + " RGBA bytes but has " +
                      std::to_string(rgba.size()));
  }
  std::vector<std::uint8_t> bgra(rgba.begin(), rgba.end());
  // The size check guarantees whole four-byte pixels, so i + 2 stays in bounds.
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  return bgra;
}

}  // namespace mirvel
