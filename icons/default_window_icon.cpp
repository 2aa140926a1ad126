/*
 * Wraps the compiled-in icon pixels in a square Image.
 */
#include "icons/default_window_icon.h"

namespace mirvel::icons {

Image default_window_icon() {
  return Image::from_constant(default_window_icon_rgba(), kDefaultWindowIconSide, kDefaultWindowIconSide);
}

}  // namespace mirvel::icons
