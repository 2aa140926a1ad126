/*
 * Looks at windows and acts on them over an X connection of its own, so tests see the X server's
 * state and not what the toolkit believes. A search or a newly opened window yields the id that
 * the other calls take. Queries return an empty or zero value when there is nothing to read.
 * Closing, activating and iconifying only send a request and flush it, so callers have to poll for
 * the effect. Key grabs instead wait for the server's answer, and pointer input goes through the
 * xdotool program.
 */
#include "x11_observer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace mirvel::platform::gtk::testing {

namespace {

Display* as_display(void* raw) { return static_cast<Display*>(raw); }

// Xlib's default handler ends the process on a protocol error, and a window can vanish between
// being found and being queried. With this handler such a query just fails; Xlib ignores the
// returned value.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// T has to fit the property's format, which is not checked: Xlib hands out 32-bit items as longs,
// even where a long has 64 bits, and 8-bit items as chars. A missing property, or one of another
// type than asked for, gives an empty vector.
template <class T>
std::vector<T> property(Display* display, Window window, const char* name, Atom type) {
  Atom actual_type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<T> out;
  // The length limit counts 32-bit units, so 1 << 20 allows up to 4 MiB of property data.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, type, &actual_type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    auto* values = reinterpret_cast<T*>(data);
    out.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

}  // namespace

X11Observer::X11Observer() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) throw std::runtime_error("no X display for the test");
  // Xlib keeps one error handler for the whole process, not one per connection.
  XSetErrorHandler(ignore_errors);
}

X11Observer::~X11Observer() { XCloseDisplay(as_display(display_)); }

// Searches depth first from the root and returns the first match, or 0. The whole tree is walked
// because a window manager may put a client window inside a frame, where it is no direct child of
// the root.
X11Observer::WindowId X11Observer::find_window(const std::string& title) {
  Display* display = as_display(display_);
  std::function<Window(Window)> search = [&](Window window) -> Window {
    char* name = nullptr;
    XClassHint hint{};
    bool class_ok = XGetClassHint(display, window, &hint) != 0;
    std::string legacy_name;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
      legacy_name = name;
      XFree(name);
    }
    // A title outside Latin-1 is only whole in the UTF-8 one.
    auto utf8_name = property<char>(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
    // An empty title is refused, since it would match windows that have no name at all.
    bool match = class_ok && !title.empty() &&
                 (title == legacy_name || title == std::string(utf8_name.begin(), utf8_name.end()));
    // The client window carries the title; GTK's group leader does not.
    if (match && !property<long>(display, window, "WM_PROTOCOLS", XA_ATOM).empty()) {
      XFree(hint.res_name);
      XFree(hint.res_class);
      return window;
    }
    if (class_ok) {
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    // The query fails if the window has gone meanwhile; its subtree then counts as empty and the
    // search goes on with the siblings.
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
      for (unsigned int i = 0; i < count && found == 0; ++i) found = search(children[i]);
      if (children != nullptr) XFree(children);
    }
    return found;
  };
  return search(DefaultRootWindow(display));
}

std::pair<std::string, std::string> X11Observer::wm_class(WindowId window) {
  XClassHint hint{};
  if (XGetClassHint(as_display(display_), window, &hint) == 0) return {};
  std::pair<std::string, std::string> out{hint.res_name, hint.res_class};
  XFree(hint.res_name);
  XFree(hint.res_class);
  return out;
}

std::optional<std::pair<int, int>> X11Observer::minimum_size(WindowId window) {
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(as_display(display_), window, &hints, &supplied) == 0) return std::nullopt;
  // A field of the hints means something only when its flag is set, so a window without a minimum
  // gives nullopt and not 0 by 0.
  if ((hints.flags & PMinSize) == 0) return std::nullopt;
  return std::pair{hints.min_width, hints.min_height};
}

// The size is that of the window itself, without a window manager's frame. The zeroed attributes
// make a vanished window read as 0 by 0.
std::pair<int, int> X11Observer::size(WindowId window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(as_display(display_), window, &attributes);
  return {attributes.width, attributes.height};
}

bool X11Observer::mapped(WindowId window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(as_display(display_), window, &attributes);
  // IsViewable also requires every ancestor to be mapped, so a client inside an unmapped frame
  // counts as not mapped.
  return attributes.map_state == IsViewable;
}

X11Observer::WindowId X11Observer::active_window() {
  Display* display = as_display(display_);
  auto values = property<unsigned long>(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  return values.empty() ? 0 : values.front();
}

bool X11Observer::has_net_state(WindowId window, const char* state_atom) {
  Display* display = as_display(display_);
  Atom wanted = XInternAtom(display, state_atom, False);
  for (auto atom : property<unsigned long>(display, window, "_NET_WM_STATE", XA_ATOM))
    if (atom == wanted) return true;
  return false;
}

std::optional<std::pair<unsigned long, unsigned long>> X11Observer::icon_size(WindowId window) {
  // The property holds width, height and then the pixels, for one icon after another. A single 16
  // by 16 icon gives 2 + 256 values, and only the first icon's size is returned.
  auto values = property<unsigned long>(as_display(display_), window, "_NET_WM_ICON", XA_CARDINAL);
  if (values.size() < 2) return std::nullopt;
  return std::pair{values[0], values[1]};
}

// Sends the message a window manager sends for its close button. The program owning the window
// decides what follows, so the window may well stay.
void X11Observer::request_close(WindowId window) {
  Display* display = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// The new window gets no class hint, so find_window does not find it and callers need the returned
// id. It lasts until this connection closes.
X11Observer::WindowId X11Observer::open_other_window(const std::string& title) {
  Display* display = as_display(display_);
  Window root = DefaultRootWindow(display);
  Window window = XCreateSimpleWindow(display, root, 50, 50, 400, 300, 0, 0, 0xffffff);
  XStoreName(display, window, title.c_str());
  XMapWindow(display, window);
  XFlush(display);
  activate(window);
  return window;
}

void X11Observer::activate(WindowId window) {
  Display* display = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager: the user asked for it
  event.xclient.data.l[1] = CurrentTime;
  // The message goes to the root window with these masks because that is where the window manager
  // listens; sent to the window itself it would not get there.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

void X11Observer::iconify(WindowId window) {
  Display* display = as_display(display_);
  XIconifyWindow(display, window, DefaultScreen(display));
  XFlush(display);
}

// Returns whether the key was free: the server refuses a combination that another client has
// already grabbed.
bool X11Observer::grab_key(unsigned long key_sym, unsigned int modifiers) {
  Display* display = as_display(display_);
  KeyCode code = XKeysymToKeycode(display, key_sym);
  // Errors of earlier requests are flushed out to the old handler first, so that they are not
  // taken for a failed grab.
  XSync(display, False);
  // Static because the handler is a plain function pointer and its lambda cannot capture; it is
  // reset on each call.
  static int last_error = 0;
  last_error = 0;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
    last_error = error->error_code;
    return 0;
  });
  XGrabKey(display, code, modifiers, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  // XGrabKey has no reply, so a refusal only shows up once the server has worked through the
  // queue. This has to happen before the previous handler returns.
  XSync(display, False);
  XSetErrorHandler(previous);
  return last_error == 0;
}

// The modifiers must equal those of the grab. After the sync the server has released the key, so
// another client can grab it at once.
void X11Observer::ungrab_key(unsigned long key_sym, unsigned int modifiers) {
  Display* display = as_display(display_);
  XUngrabKey(display, XKeysymToKeycode(display, key_sym), modifiers, DefaultRootWindow(display));
  XSync(display, False);
}

// Blocks until the tool has exited. The shell splits the string into words, so one call can chain
// several xdotool commands, such as a mousemove followed by a mousedown.
void xdotool(const std::string& arguments) {
  std::string command = "xdotool " + arguments;
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace mirvel::platform::gtk::testing
