/*
 * Checks and decodes PNG files for the icon tests. read_file loads the bytes; inspect_png walks
 * the chunks, records what it finds in PngFacts, then inflates the joined IDAT data and has
 * unfilter rebuild the pixels. Problems show in the facts rather than as errors: a file that
 * cannot be opened gives an empty vector, which fails the signature test and leaves the facts at
 * their defaults.
 */
#include "png_reader.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace mirvel::icons::testing {
namespace {

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a=10, b=20, c=15 the
// estimate is 15, the distances are 5, 5 and 0, and c is returned.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// Undoes the per-row filters in place; false for an unknown filter type.
bool unfilter(std::vector<std::uint8_t>& raw, std::size_t width, std::size_t height, std::vector<std::uint8_t>& rgba) {
  const std::size_t stride = width * 4;
  rgba.assign(stride * height, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t type = raw[y * (stride + 1)];
    for (std::size_t x = 0; x < stride; ++x) {
      // Neighbours are read from rgba, not raw, because the filters predict from rebuilt bytes;
      // outside the image they count as 0.
      const int a = x >= 4 ? rgba[y * stride + x - 4] : 0;
      const int b = y > 0 ? rgba[(y - 1) * stride + x] : 0;
      const int c = x >= 4 && y > 0 ? rgba[(y - 1) * stride + x - 4] : 0;
      int predicted = 0;
      switch (type) {
        case 0: predicted = 0; break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = paeth(a, b, c); break;
        default: return false;
      }
      rgba[y * stride + x] = static_cast<std::uint8_t>(raw[y * (stride + 1) + 1 + x] + predicted);
    }
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PngFacts inspect_png(std::span<const std::uint8_t> file) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PngFacts facts;
  if (file.size() < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), file.begin())) return facts;
  facts.crcs_match = true;
  std::vector<std::uint8_t> idat;
  std::size_t at = 8;
  while (file.size() - at >= 12) {
    const std::uint32_t length = be32(file, at);
    // The loop condition makes this subtraction safe from wrapping, and the check keeps the chunk
    // and its CRC inside the file.
    if (length > file.size() - at - 12) break;
    const std::span<const std::uint8_t> data = file.subspan(at + 8, length);
    facts.chunk_types.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    // The CRC covers the four type bytes and the data, but not the length field.
    facts.crcs_match = facts.crcs_match && crc32(0, file.data() + at + 4, length + 4) == be32(file, at + 8 + length);
    if (facts.chunk_types.back() == "IHDR" && length == 13) {
      facts.width = be32(data, 0);
      facts.height = be32(data, 4);
      facts.bit_depth = data[8];
      facts.colour_type = data[9];
      facts.interlace = data[12];
    } else if (facts.chunk_types.back() == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so they are joined before
      // inflating.
      idat.insert(idat.end(), data.begin(), data.end());
    }
    at += 12 + std::size_t{length};
  }
  if (at != file.size()) facts.chunk_types.emplace_back("<trailing bytes>");

  if (facts.bit_depth != 8 || facts.colour_type != 6 || facts.interlace != 0 || facts.width > 4096 ||
      facts.height > 4096) {
    return facts;
  }
  // Each row is one filter byte plus four bytes per pixel; the 4096 limits cap this at 67,112,960
  // bytes.
  std::vector<std::uint8_t> raw(std::size_t{facts.height} * (std::size_t{facts.width} * 4 + 1));
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, idat.data(), idat.size()) == Z_OK && raw_size == raw.size()) {
    std::vector<std::uint8_t> rgba;
    if (unfilter(raw, facts.width, facts.height, rgba)) facts.rgba = std::move(rgba);
  }
  return facts;
}

}  // namespace mirvel::icons::testing
