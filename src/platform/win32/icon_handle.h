// A Win32 icon made from raw RGBA pixels, for the window and the tray.
#pragma once

#include "platform/win32/win32_owners.h"
#include "util/image.h"
#include "util/result.h"

namespace mirvel::platform::win32 {

// A 32-bit icon with straight alpha; refuses a malformed image.
Result<IconHandle> icon_from_image(const Image& image);

}  // namespace mirvel::platform::win32
