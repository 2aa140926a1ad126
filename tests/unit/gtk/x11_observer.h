// What another X client sees of the backend's windows: read through a
// connection of the test's own, the way a window manager or a panel would.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvel::platform::gtk::testing {

class X11Observer {
 public:
  X11Observer();
  ~X11Observer();
  X11Observer(const X11Observer&) = delete;
  X11Observer& operator=(const X11Observer&) = delete;

  using WindowId = unsigned long;

  // The client window whose WM_NAME is title, or 0.
  WindowId find_window(const std::string& title);
  std::pair<std::string, std::string> wm_class(WindowId window);
  std::optional<std::pair<int, int>> minimum_size(WindowId window);
  std::pair<int, int> size(WindowId window);
  bool mapped(WindowId window);
  WindowId active_window();
  bool has_net_state(WindowId window, const char* state_atom);
  // Width and height of the first _NET_WM_ICON image, if any.
  std::optional<std::pair<unsigned long, unsigned long>> icon_size(WindowId window);

  // What a window manager sends when the user closes the window.
  void request_close(WindowId window);
  // Maps a plain window of the test's own and asks for it to be activated,
  // as another program coming to the front would.
  WindowId open_other_window(const std::string& title);
  void activate(WindowId window);
  void iconify(WindowId window);
  // Holds key_sym with modifiers the way another program would, so a second
  // grab of the same combination is refused. Returns false when refused.
  bool grab_key(unsigned long key_sym, unsigned int modifiers);
  void ungrab_key(unsigned long key_sym, unsigned int modifiers);

 private:
  void* display_;
};

// Sends keys through the X test extension (xdotool), e.g. "key ctrl+shift+r".
void xdotool(const std::string& arguments);

}  // namespace mirvel::platform::gtk::testing
