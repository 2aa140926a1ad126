/*
 * Builds an icon from a 32-bit colour bitmap and a one-bit mask of the same size.
 * CreateIconIndirect copies both bitmaps, so their owners free them on return and the caller
 * receives only the icon.
 */
#include "platform/win32/icon_handle.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/system_error.h"

namespace mirvel::platform::win32 {

Result<IconHandle> icon_from_image(const Image& image) {
  auto bgra = to_native_bgra(image);
  if (!bgra) return bgra.error();
  if (image.width() == 0 || image.height() == 0) return make_error("the icon image is empty");

  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width());
  header.bV5Height = -static_cast<LONG>(image.height());  // top row first
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // The masks apply to a little-endian 32-bit value: bytes B, G, R, A in memory read as
  // 0xAARRGGBB.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;

  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  BitmapHandle color(
      CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!color || bits == nullptr)
    return make_error("unable to create the icon bitmap: " + system_error_text(GetLastError()));
  // Rows of 32-bit pixels need no padding, so one copy fills the section: 16 x 16 takes 1024
  // bytes.
  std::memcpy(bits, bgra->data(), bgra->size());

  // The alpha channel decides transparency; the mask only has to exist.
  std::vector<std::uint8_t> mask_bits(((image.width() + 15) / 16) * 2 * image.height(), 0);
  // CreateBitmap expects rows padded to 16 bits: a width of 17 gives (17 + 15) / 16 * 2 = 4 bytes
  // a row.
  BitmapHandle mask(
      CreateBitmap(static_cast<int>(image.width()), static_cast<int>(image.height()), 1, 1, mask_bits.data()));
  if (!mask) return make_error("unable to create the icon mask: " + system_error_text(GetLastError()));

  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color.get();
  info.hbmMask = mask.get();
  HICON icon = CreateIconIndirect(&info);
  if (icon == nullptr) return make_error("unable to create the icon: " + system_error_text(GetLastError()));
  return IconHandle(icon);
}

}  // namespace mirvel::platform::win32
