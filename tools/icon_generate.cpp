// Draws the application icon and writes every icon file the build and the
// installers use into one folder:
//   <n>x<n>.png for 32, 16, 24, 48, 64, 256 px, icon.ico (those six, in that
//   order), icon.icns (16 to 512 px) and icon.png (512 px).
// Usage: icon_generate <output-folder>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "icon_containers.h"
#include "icon_design.h"
#include "icon_png.h"

namespace {

using mirvel::icon_tools::SizedPng;

// The order of the .ico directory: the 32 px image leads because it is also
// the window icon compiled into the program.
constexpr std::array<std::uint32_t, 6> kIcoSizes = {32, 16, 24, 48, 64, 256};
constexpr std::array<std::uint32_t, 6> kIcnsSizes = {16, 32, 64, 128, 256, 512};
constexpr std::uint32_t kLargeIconSize = 512;

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "icon_generate: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

template <std::size_t N>
std::vector<SizedPng> pick(const std::map<std::uint32_t, std::vector<std::uint8_t>>& pngs,
                           const std::array<std::uint32_t, N>& sizes) {
  std::vector<SizedPng> picked;
  for (std::uint32_t size : sizes) picked.push_back({size, pngs.at(size)});
  return picked;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: icon_generate <output-folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "icon_generate: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }

  std::map<std::uint32_t, std::vector<std::uint8_t>> pngs;
  const auto render = [&pngs](std::uint32_t size) {
    if (!pngs.contains(size)) pngs.emplace(size, mirvel::icon_tools::encode_png(mirvel::icon_tools::draw_icon(size)));
  };
  for (std::uint32_t size : kIcoSizes) render(size);
  for (std::uint32_t size : kIcnsSizes) render(size);

  bool ok = true;
  for (std::uint32_t size : kIcoSizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size) + ".png";
    ok = write_file(folder / name, pngs.at(size)) && ok;
  }
  ok = write_file(folder / "icon.png", pngs.at(kLargeIconSize)) && ok;

  const auto ico = mirvel::icon_tools::build_ico(pick(pngs, kIcoSizes));
  const auto icns = mirvel::icon_tools::build_icns(pick(pngs, kIcnsSizes));
  if (!ico || !icns) {
    std::fprintf(stderr, "icon_generate: %s\n", (!ico ? ico.error() : icns.error()).message.c_str());
    return 1;
  }
  ok = write_file(folder / "icon.ico", *ico) && ok;
  ok = write_file(folder / "icon.icns", *icns) && ok;
  return ok ? 0 : 1;
}
