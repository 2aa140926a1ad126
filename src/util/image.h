// Raw 8-bit RGBA raster (straight alpha, top row first, no row padding).
// An Image either refers to constant pixels compiled into the program or owns
// its bytes; copying a referring image copies only the reference.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "util/result.h"

namespace mirvel {

class Image {
 public:
  // Refers to pixels that outlive every copy (compiled-in constants).
  // Neither constructor checks the byte count; to_native_bgra does, so a
  // malformed image is reported where it is used instead of aborting here.
  static Image from_constant(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
  static Image from_owned(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

  std::span<const std::uint8_t> rgba() const { return pixels_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // True when the pixels are compiled-in constants rather than owned bytes.
  bool refers_to_constant() const { return owned_ == nullptr; }

  Image(const Image& other);
  Image& operator=(const Image& other);
  // A moved-from image is empty (0 by 0, no bytes).
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  ~Image() = default;

 private:
  Image() = default;
  std::span<const std::uint8_t> pixels_;
  std::unique_ptr<std::vector<std::uint8_t>> owned_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// What a native icon needs: the pixels in blue, green, red, alpha order.
// Refuses an image whose byte count is not width * height * 4.
Result<std::vector<std::uint8_t>> to_native_bgra(const Image& image);

}  // namespace mirvel
