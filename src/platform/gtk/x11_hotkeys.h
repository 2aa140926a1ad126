// System-wide shortcuts on X11: a passive key grab on the root window for each
// registered combination, in every lock-key variant, and a GDK filter that
// turns the grabbed key events into one press per physical press and one
// release when the main key goes up. A shortcut names a key symbol, not a
// key: when the keyboard map changes (another layout, a remapped key) the
// grabs move to the keys that now carry their symbols.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

class X11HotKeys {
 public:
  // Called on the loop thread, from inside the event filter.
  using Deliver = std::function<void(std::uint32_t hotkey_id, KeyState state)>;

  // Needs GTK started on X11.
  static Result<std::unique_ptr<X11HotKeys>> create(Deliver deliver);
  ~X11HotKeys();
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;

  HotKeyResult register_key(const HotKey& key);
  HotKeyResult unregister_key(const HotKey& key);

 private:
  struct Grab {
    std::uint32_t id;
    unsigned long keysym;
    unsigned int keycode;    // 0 while another program holds the combination on the current map
    unsigned int modifiers;  // X modifier mask without lock keys
    bool down = false;
  };

  // Xlib's types stay in the .cpp: its macros (None, Bool, Status, ...)
  // must not reach other headers.
  X11HotKeys(GdkDisplay* display, Deliver deliver);
  static GdkFilterReturn filter(GdkXEvent* raw_event, GdkEvent* event, gpointer self);
  GdkFilterReturn on_key(bool press, unsigned int keycode, unsigned int state, unsigned long time);
  bool next_event_repeats(unsigned int keycode, unsigned long time) const;
  // Grabs every lock-key variant; returns the X error code (0: none).
  int grab_variants(unsigned int keycode, unsigned int modifiers);
  void ungrab_variants(unsigned int keycode, unsigned int modifiers);
  std::vector<unsigned int> lock_variants() const;
  std::string error_text(int code) const;
  static void on_keys_changed(GdkKeymap* keymap, gpointer self);
  void regrab_after_map_change();
  unsigned int current_num_lock_mask() const;

  GdkDisplay* display_;
  GdkWindow* root_window_;
  Deliver deliver_;
  unsigned int num_lock_mask_;
  bool detectable_auto_repeat_ = false;
  gulong keys_changed_handler_ = 0;
  std::vector<Grab> grabs_;
};

}  // namespace mirvel::platform::gtk
