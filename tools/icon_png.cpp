/*
 * Converts RGBA rasters to PNG bytes and back, using zlib for compression and checksums. Encoding
 * filters each row, deflates the result and wraps it in chunks. Decoding walks and verifies the
 * chunks, joins the image data, inflates it and undoes the filters. Both directions share one
 * predictor function, so a change to it affects writing and reading alike.
 */
#include "icon_png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

namespace mirvel::icon_tools {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kBytesPerPixel = 4;
constexpr std::uint8_t kColourTypeRgba = 6;
// Filter numbers run from 0 to 4 and match the cases in predict, where 0 falls to the default.
constexpr int kFilterCount = 5;  // none, sub, up, average, Paeth

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// The length field counts only the data, while the CRC covers type and data but not the length, so
// its start is remembered after the length is written.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + type_at, static_cast<uInt>(out.size() - type_at));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

// Picks the neighbour closest to left + up - up_left. For left 10, up 20, up_left 12 the estimate
// is 18, the distances are 8, 2 and 6, and up wins. Ties go to left, then up; that order is part
// of the PNG format, so changing it would garble images exchanged with other software.
std::uint8_t paeth(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left);
  const int to_up = std::abs(estimate - up);
  const int to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return static_cast<std::uint8_t>(left);
  if (to_up <= to_up_left) return static_cast<std::uint8_t>(up);
  return static_cast<std::uint8_t>(up_left);
}

// The predictor of `filter` for byte i of a row; `prior` is the row above (zeros for the first row).
std::uint8_t predict(int filter, std::span<const std::uint8_t> row, std::span<const std::uint8_t> prior,
                     std::size_t i) {
  // The left neighbour is one whole pixel back, so red is predicted from red and alpha from alpha.
  // The first pixel of a row has none and uses 0.
  const int left = i >= kBytesPerPixel ? row[i - kBytesPerPixel] : 0;
  const int up = prior[i];
  const int up_left = i >= kBytesPerPixel ? prior[i - kBytesPerPixel] : 0;
  switch (filter) {
    case 1: return static_cast<std::uint8_t>(left);
    case 2: return static_cast<std::uint8_t>(up);
    // The sum is formed in int, so 200 and 100 average to 150 instead of wrapping at 256 first.
    case 3: return static_cast<std::uint8_t>((left + up) / 2);
    case 4: return paeth(left, up, up_left);
    default: return 0;
  }
}

// Per row the filter with the smallest sum of signed residues, the usual heuristic.
std::vector<std::uint8_t> filter_rows(const Raster& raster) {
  const std::size_t stride = raster.width * kBytesPerPixel;
  const std::vector<std::uint8_t> zero_row(stride, 0);
  std::vector<std::uint8_t> out;
  out.reserve(raster.height * (stride + 1));
  std::vector<std::uint8_t> best;
  std::vector<std::uint8_t> trial(stride);
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    const std::span<const std::uint8_t> row(raster.rgba.data() + y * stride, stride);
    const std::span<const std::uint8_t> prior =
        y == 0 ? std::span<const std::uint8_t>(zero_row) : std::span(raster.rgba.data() + (y - 1) * stride, stride);
    // A negative cost means no filter has been tried yet, so filter 0 is always taken first. The
    // strict comparison below then keeps the lower number on a tie.
    long best_cost = -1;
    int best_filter = 0;
    for (int filter = 0; filter < kFilterCount; ++filter) {
      long cost = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        // The difference wraps modulo 256: 5 predicted as 250 is stored as 11, and decoding adds
        // 250 + 11 = 261, which wraps back to 5.
        trial[i] = static_cast<std::uint8_t>(row[i] - predict(filter, row, prior, i));
        // Read as signed, a residue of 255 is -1 and costs 1, so small steps down count as cheaply
        // as small steps up.
        cost += std::abs(static_cast<int>(static_cast<std::int8_t>(trial[i])));
      }
      if (best_cost < 0 || cost < best_cost) {
        best_cost = cost;
        best_filter = filter;
        best = trial;
      }
    }
    out.push_back(static_cast<std::uint8_t>(best_filter));
    out.insert(out.end(), best.begin(), best.end());
  }
  return out;
}

// Expects exactly height * (stride + 1) bytes, since rows are indexed without bounds checks;
// decode_png establishes this before calling.
Result<std::vector<std::uint8_t>> unfilter_rows(std::span<const std::uint8_t> filtered, std::uint32_t width,
                                                std::uint32_t height) {
  const std::size_t stride = std::size_t{width} * kBytesPerPixel;
  const std::vector<std::uint8_t> zero_row(stride, 0);
  std::vector<std::uint8_t> pixels(stride * height);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t filter = filtered[y * (stride + 1)];
    if (filter >= kFilterCount) return Error{"PNG row " + std::to_string(y) + " has unknown filter type"};
    const std::span<const std::uint8_t> residues(filtered.data() + y * (stride + 1) + 1, stride);
    const std::span<std::uint8_t> row(pixels.data() + y * stride, stride);
    const std::span<const std::uint8_t> prior =
        y == 0 ? std::span<const std::uint8_t>(zero_row) : std::span<const std::uint8_t>(pixels.data() + (y - 1) * stride, stride);
    // Must run from left to right and top to bottom, because predict reads bytes of this row and
    // the one above that have already been restored.
    for (std::size_t i = 0; i < stride; ++i) row[i] = static_cast<std::uint8_t>(residues[i] + predict(filter, row, prior, i));
  }
  return pixels;
}

}  // namespace

// The raster must hold width * height * 4 bytes, as the rows are read straight from its buffer.
std::vector<std::uint8_t> encode_png(const Raster& raster) {
  std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());

  std::vector<std::uint8_t> header;
  put_u32(header, raster.width);
  put_u32(header, raster.height);
  header.insert(header.end(), {8, kColourTypeRgba, 0, 0, 0});  // depth, colour type, deflate, filtering, no interlace
  put_chunk(out, "IHDR", header);

  const std::vector<std::uint8_t> filtered = filter_rows(raster);
  // zlib takes the buffer's capacity through this variable and replaces it with the length
  // actually written, hence the resize afterwards.
  uLongf packed_size = compressBound(static_cast<uLong>(filtered.size()));
  std::vector<std::uint8_t> packed(packed_size);
  // Cannot fail: the buffer holds the bound and the level is valid.
  compress2(packed.data(), &packed_size, filtered.data(), static_cast<uLong>(filtered.size()), Z_BEST_COMPRESSION);
  packed.resize(packed_size);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

Result<Raster> decode_png(std::span<const std::uint8_t> file) {
  if (file.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
    return Error{"not a PNG file (bad signature)"};
  }
  Raster raster;
  std::vector<std::uint8_t> packed;
  bool have_header = false;
  bool have_end = false;
  std::size_t at = kSignature.size();
  while (!have_end) {
    // A chunk has 12 bytes besides its data: length, type and CRC, four each. The position never
    // passes the end of the file, so this subtraction cannot wrap, and comparing the length with
    // what remains avoids overflow in the next check.
    if (file.size() - at < 12) return Error{"PNG file ends inside a chunk"};
    const std::uint32_t length = get_u32(file, at);
    if (length > file.size() - at - 12) return Error{"PNG chunk runs past the end of the file"};
    const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const std::span<const std::uint8_t> data = file.subspan(at + 8, length);
    const uLong crc = crc32(0L, file.data() + at + 4, length + 4);
    if (crc != get_u32(file, at + 8 + length)) return Error{"PNG chunk " + type + " has a bad CRC"};
    at += 12 + std::size_t{length};

    // The branches also enforce chunk order: a second header, image data before the header, or an
    // end chunk before any image data all fall through to the error.
    if (type == "IHDR" && !have_header && length == 13) {
      raster.width = get_u32(data, 0);
      raster.height = get_u32(data, 4);
      if (data[8] != 8 || data[9] != kColourTypeRgba || data[10] != 0 || data[11] != 0 || data[12] != 0) {
        return Error{"PNG is not 8-bit RGBA without interlacing"};
      }
      // Bounds the allocation below before anything is inflated: at 4096 by 4096 the filtered data
      // takes 4096 * 16385 = 67,112,960 bytes.
      if (raster.width == 0 || raster.height == 0 || raster.width > 4096 || raster.height > 4096) {
        return Error{"PNG has an unsupported size"};
      }
      have_header = true;
    } else if (type == "IDAT" && have_header) {
      packed.insert(packed.end(), data.begin(), data.end());
    } else if (type == "IEND" && have_header && !packed.empty()) {
      have_end = true;
    } else {
      return Error{"PNG has an unexpected " + type + " chunk"};
    }
  }
  if (at != file.size()) return Error{"PNG has bytes after its end chunk"};

  const std::size_t stride = std::size_t{raster.width} * kBytesPerPixel;
  // Each row carries one leading filter byte, so a 2 by 2 image inflates to 2 * (8 + 1) = 18
  // bytes.
  std::vector<std::uint8_t> filtered(raster.height * (stride + 1));
  uLongf filtered_size = static_cast<uLongf>(filtered.size());
  // Data too long for the buffer makes uncompress fail, but a shorter stream succeeds, so the
  // resulting size is compared as well.
  if (uncompress(filtered.data(), &filtered_size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      filtered_size != filtered.size()) {
    return Error{"PNG image data does not inflate to the expected size"};
  }
  auto pixels = unfilter_rows(filtered, raster.width, raster.height);
  if (!pixels) return pixels.error();
  raster.rgba = std::move(pixels).value();
  return raster;
}

}  // namespace mirvel::icon_tools
