#include "platform/gtk/x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/gtk/key_symbols.h"

namespace mirvel::platform::gtk {

namespace {

struct ModifierBit {
  std::uint32_t shortcut_bit;
  unsigned int x_mask;
};
constexpr std::array<ModifierBit, 4> kModifierBits{{
    {kModAlt, Mod1Mask},
    {kModControl, ControlMask},
    {kModShift, ShiftMask},
    {kModSuper, Mod4Mask},
}};
constexpr unsigned int kShortcutMasks = Mod1Mask | ControlMask | ShiftMask | Mod4Mask;

unsigned int x_modifiers(std::uint32_t shortcut_modifiers) {
  unsigned int mask = 0;
  for (const auto& bit : kModifierBits)
    if ((shortcut_modifiers & bit.shortcut_bit) != 0) mask |= bit.x_mask;
  return mask;
}

Display* xdisplay_of(GdkDisplay* display) { return gdk_x11_display_get_xdisplay(display); }

}  // namespace

Result<std::unique_ptr<X11HotKeys>> X11HotKeys::create(Deliver deliver) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
    return make_error("the system-wide shortcut facility needs an X11 display");
  return std::unique_ptr<X11HotKeys>(new X11HotKeys(display, std::move(deliver)));
}

X11HotKeys::X11HotKeys(GdkDisplay* display, Deliver deliver)
    : display_(display),
      root_window_(gdk_screen_get_root_window(gdk_display_get_default_screen(display))),
      deliver_(std::move(deliver)) {
  Display* xdisplay = xdisplay_of(display_);
  // Holding the keys down then repeats presses only, with no fake releases in
  // between; where the server cannot, the release filter looks ahead instead.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(xdisplay, True, &supported);
  detectable_auto_repeat_ = supported == True;
  num_lock_mask_ = current_num_lock_mask();
  gdk_window_add_filter(root_window_, &X11HotKeys::filter, this);
  // GDK follows the server's map-change notifications (core and XKB) and
  // refreshes Xlib's copy of the map before it tells.
  keys_changed_handler_ = g_signal_connect(gdk_keymap_get_for_display(display_), "keys-changed",
                                           G_CALLBACK(&X11HotKeys::on_keys_changed), this);
}

X11HotKeys::~X11HotKeys() {
  g_signal_handler_disconnect(gdk_keymap_get_for_display(display_), keys_changed_handler_);
  gdk_window_remove_filter(root_window_, &X11HotKeys::filter, this);
  for (const auto& grab : grabs_)
    if (grab.keycode != 0) ungrab_variants(grab.keycode, grab.modifiers);
  XFlush(xdisplay_of(display_));
}

unsigned int X11HotKeys::current_num_lock_mask() const {
  unsigned int mask = XkbKeysymToModifiers(xdisplay_of(display_), XK_Num_Lock);
  return mask != 0 ? mask : Mod2Mask;
}

void X11HotKeys::on_keys_changed(GdkKeymap*, gpointer self) {
  static_cast<X11HotKeys*>(self)->regrab_after_map_change();
}

void X11HotKeys::regrab_after_map_change() {
  Display* xdisplay = xdisplay_of(display_);
  const unsigned int num_lock_mask = current_num_lock_mask();
  const bool locks_moved = num_lock_mask != num_lock_mask_;
  std::vector<Grab*> moved;
  for (auto& grab : grabs_) {
    unsigned int keycode = XKeysymToKeycode(xdisplay, grab.keysym);
    // A layout without the symbol (a Cyrillic one for R) keeps the shortcut
    // on the key where it was, the same key position.
    if (keycode == 0) keycode = grab.keycode;
    if (keycode == grab.keycode && !locks_moved) continue;
    // The old key now means something else: give it back first.
    if (grab.keycode != 0) ungrab_variants(grab.keycode, grab.modifiers);
    grab.keycode = keycode;
    grab.down = false;
    moved.push_back(&grab);
  }
  num_lock_mask_ = num_lock_mask;
  for (Grab* grab : moved) {
    if (grab->keycode == 0) continue;
    // Another program may hold the new combination; the shortcut then stays
    // registered but silent until a later map gives it a key again.
    if (grab_variants(grab->keycode, grab->modifiers) != 0) {
      ungrab_variants(grab->keycode, grab->modifiers);
      grab->keycode = 0;
    }
  }
}

std::vector<unsigned int> X11HotKeys::lock_variants() const {
  // A grab matches its exact modifier state, so Caps Lock and Num Lock being
  // on must not hide the shortcut.
  return {0, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
}

std::string X11HotKeys::error_text(int code) const {
  std::array<char, 256> text{};
  XGetErrorText(xdisplay_of(display_), code, text.data(), static_cast<int>(text.size()));
  return std::string(text.data());
}

int X11HotKeys::grab_variants(unsigned int keycode, unsigned int modifiers) {
  Display* xdisplay = xdisplay_of(display_);
  Window root = gdk_x11_window_get_xid(root_window_);
  gdk_x11_display_error_trap_push(display_);
  for (unsigned int lock : lock_variants())
    XGrabKey(xdisplay, static_cast<int>(keycode), modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
  XSync(xdisplay, False);
  return gdk_x11_display_error_trap_pop(display_);
}

void X11HotKeys::ungrab_variants(unsigned int keycode, unsigned int modifiers) {
  Display* xdisplay = xdisplay_of(display_);
  Window root = gdk_x11_window_get_xid(root_window_);
  gdk_x11_display_error_trap_push(display_);
  for (unsigned int lock : lock_variants()) XUngrabKey(xdisplay, static_cast<int>(keycode), modifiers | lock, root);
  XSync(xdisplay, False);
  gdk_x11_display_error_trap_pop_ignored(display_);
}

HotKeyResult X11HotKeys::register_key(const HotKey& key) {
  auto keysym = keysym_for_code(key.key_code);
  if (!keysym) return {HotKeyStatus::Failed, "unknown key code " + key.key_code};
  KeyCode keycode = XKeysymToKeycode(xdisplay_of(display_), *keysym);
  if (keycode == 0) return {HotKeyStatus::Failed, "the key " + key.key_code + " is not on this keyboard"};
  unsigned int modifiers = x_modifiers(key.modifiers);

  bool taken_here = std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& grab) {
    return grab.id == key.id || (grab.keysym == *keysym && grab.modifiers == modifiers) ||
           (grab.keycode == keycode && grab.modifiers == modifiers);
  });
  if (taken_here) return {HotKeyStatus::AlreadyRegistered, {}};

  int error = grab_variants(keycode, modifiers);
  if (error != 0) {
    // Give back the variants that did succeed before the refusal.
    ungrab_variants(keycode, modifiers);
    if (error == BadAccess) return {HotKeyStatus::AlreadyRegistered, {}};
    return {HotKeyStatus::Failed, error_text(error)};
  }
  grabs_.push_back(Grab{key.id, *keysym, keycode, modifiers});
  return {};
}

HotKeyResult X11HotKeys::unregister_key(const HotKey& key) {
  auto found = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& grab) { return grab.id == key.id; });
  if (found == grabs_.end()) return {HotKeyStatus::Failed, "the hot key is not registered"};
  if (found->keycode != 0) ungrab_variants(found->keycode, found->modifiers);
  grabs_.erase(found);
  return {};
}

GdkFilterReturn X11HotKeys::filter(GdkXEvent* raw_event, GdkEvent* /*event*/, gpointer self) {
  auto* xevent = static_cast<XEvent*>(raw_event);
  if (xevent->type != KeyPress && xevent->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = xevent->xkey;
  return static_cast<X11HotKeys*>(self)->on_key(xevent->type == KeyPress, key.keycode, key.state, key.time);
}

bool X11HotKeys::next_event_repeats(unsigned int keycode, unsigned long time) const {
  Display* xdisplay = xdisplay_of(display_);
  if (XEventsQueued(xdisplay, QueuedAfterReading) == 0) return false;
  XEvent next;
  XPeekEvent(xdisplay, &next);
  return next.type == KeyPress && next.xkey.keycode == keycode && next.xkey.time == time;
}

GdkFilterReturn X11HotKeys::on_key(bool press, unsigned int keycode, unsigned int state, unsigned long time) {
  if (press) {
    unsigned int modifiers = state & kShortcutMasks;
    for (auto& grab : grabs_) {
      if (grab.keycode != keycode || grab.modifiers != modifiers) continue;
      // A repeat of a key that is still down is the same press.
      if (grab.down) return GDK_FILTER_REMOVE;
      grab.down = true;
      deliver_(grab.id, KeyState::Pressed);
      return GDK_FILTER_REMOVE;
    }
    // A repeat may arrive after a modifier went up first: still the same press.
    for (const auto& grab : grabs_)
      if (grab.down && grab.keycode == keycode) return GDK_FILTER_REMOVE;
    return GDK_FILTER_CONTINUE;
  }
  // The release belongs to the main key, whatever the modifiers do meanwhile.
  for (auto& grab : grabs_) {
    if (!grab.down || grab.keycode != keycode) continue;
    if (!detectable_auto_repeat_ && next_event_repeats(keycode, time)) return GDK_FILTER_REMOVE;
    grab.down = false;
    deliver_(grab.id, KeyState::Released);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace mirvel::platform::gtk
