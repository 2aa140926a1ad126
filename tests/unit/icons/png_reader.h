// A deliberately separate PNG reader for the icon tests, so a fault in the
// build tools' codec cannot hide itself by agreeing with its own output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace mirvel::icons::testing {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

struct PngFacts {
  std::vector<std::string> chunk_types;  // in file order
  bool crcs_match = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 0;
  std::uint8_t colour_type = 0;
  std::uint8_t interlace = 0;
  std::vector<std::uint8_t> rgba;  // empty unless the pixels decode as 8-bit RGBA
};

// Reads what it can; the tests judge the facts.
PngFacts inspect_png(std::span<const std::uint8_t> file);

}  // namespace mirvel::icons::testing
