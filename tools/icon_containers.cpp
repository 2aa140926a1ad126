/*
 * Packs finished PNG images into two container formats without decoding or checking the image
 * bytes. The .ico builder writes its whole directory first and the images after it, so every image
 * offset must be worked out in advance. The .icns builder instead puts a small header directly
 * before each image and adds the file header last. Numbers are little-endian in the first format
 * and big-endian in the second.
 */
#include "icon_containers.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>

namespace mirvel::icon_tools {
namespace {

void put_le16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

struct IcnsType {
  std::uint32_t size;
  std::string_view code;
};
// PNG-capable entry types, one per pixel size.
constexpr std::array<IcnsType, 6> kIcnsTypes = {{
    {16, "icp4"}, {32, "icp5"}, {64, "icp6"}, {128, "ic07"}, {256, "ic08"}, {512, "ic09"},
}};

constexpr std::size_t kIcoHeaderBytes = 6;
constexpr std::size_t kIcoEntryBytes = 16;

}  // namespace

Result<std::vector<std::uint8_t>> build_ico(std::span<const SizedPng> images) {
  // The count is stored in a 16-bit field, which sets the upper limit.
  if (images.empty() || images.size() > std::numeric_limits<std::uint16_t>::max()) {
    return Error{"an .ico file needs between 1 and 65535 images"};
  }
  std::vector<std::uint8_t> out;
  put_le16(out, 0);  // reserved
  put_le16(out, 1);  // type: icon
  put_le16(out, static_cast<std::uint16_t>(images.size()));
  // Image data starts right after the directory: with six images the first offset is 6 + 16 * 6 =
  // 102, and each later one grows by the preceding PNG's length.
  std::size_t offset = kIcoHeaderBytes + kIcoEntryBytes * images.size();
  for (const SizedPng& image : images) {
    if (image.size == 0 || image.size > 256) return Error{"an .ico image must be 1 to 256 px"};
    const auto side = static_cast<std::uint8_t>(image.size == 256 ? 0 : image.size);
    out.insert(out.end(), {side, side, 0, 0});  // width, height, colour count, reserved
    put_le16(out, 1);                           // planes
    put_le16(out, 32);                          // bits per pixel
    put_le32(out, static_cast<std::uint32_t>(image.png.size()));
    put_le32(out, static_cast<std::uint32_t>(offset));
    offset += image.png.size();
  }
  // This pass must visit the images in the same order as the directory loop, or the recorded
  // offsets would point at the wrong PNG.
  for (const SizedPng& image : images) out.insert(out.end(), image.png.begin(), image.png.end());
  return out;
}

Result<std::vector<std::uint8_t>> build_icns(std::span<const SizedPng> images) {
  std::vector<std::uint8_t> body;
  for (const SizedPng& image : images) {
    const auto* type = std::find_if(kIcnsTypes.begin(), kIcnsTypes.end(),
                                    [&](const IcnsType& t) { return t.size == image.size; });
    if (type == kIcnsTypes.end()) return Error{"no .icns entry type for " + std::to_string(image.size) + " px"};
    body.insert(body.end(), type->code.begin(), type->code.end());
    put_be32(body, static_cast<std::uint32_t>(image.png.size() + 8));  // length counts the entry header
    body.insert(body.end(), image.png.begin(), image.png.end());
  }
  // The body is built first because the total length, which includes these eight header bytes,
  // precedes it.
  std::vector<std::uint8_t> out = {'i', 'c', 'n', 's'};
  put_be32(out, static_cast<std::uint32_t>(body.size() + 8));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace mirvel::icon_tools
