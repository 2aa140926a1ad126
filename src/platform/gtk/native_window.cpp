#include "platform/gtk/native_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace mirvel::platform::gtk {

namespace {

int logical_pixels(double value) { return std::max(1, static_cast<int>(std::lround(value))); }

void apply_size_limits(GtkWindow* window, const WindowSpec& definition) {
  GdkGeometry limits{};
  int mask = 0;
  if (definition.min_width || definition.min_height) {
    limits.min_width = definition.min_width ? logical_pixels(*definition.min_width) : 1;
    limits.min_height = definition.min_height ? logical_pixels(*definition.min_height) : 1;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (definition.max_width || definition.max_height) {
    limits.max_width = definition.max_width ? logical_pixels(*definition.max_width) : G_MAXSHORT;
    limits.max_height = definition.max_height ? logical_pixels(*definition.max_height) : G_MAXSHORT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  // Real size hints (WM_NORMAL_HINTS), so the window manager itself stops the
  // user from shrinking the window further.
  if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &limits, static_cast<GdkWindowHints>(mask));
}

// Whether the window manager counts this window as the active one. Asked of
// the server each time: GTK's own focus flag lags behind focus changes that
// it has not processed yet.
bool is_foreground(GtkWindow* window, GdkWindow* gdk_window) {
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  Atom active_atom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  int status = XGetWindowProperty(xdisplay, DefaultRootWindow(xdisplay), active_atom, 0, 1, False, XA_WINDOW, &type,
                                  &format, &count, &remaining, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (status != Success || type != XA_WINDOW || count == 0 || data == nullptr) {
    if (data != nullptr) XFree(data);
    // No EWMH window manager: GTK's view is the best there is.
    return gtk_window_is_active(window);
  }
  Window active = *reinterpret_cast<Window*>(data);
  XFree(data);
  return active == gdk_x11_window_get_xid(gdk_window);
}

// Whether the X input focus is on this window or one of its children (GTK
// gives it to a child of the toplevel). Openbox leaves _NET_ACTIVE_WINDOW on
// a window that was hidden while it had the focus and moves the focus to a
// window of its own, so the property alone would call the window that comes
// back active while every key goes to the window manager.
bool holds_input_focus(GdkWindow* gdk_window) {
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const Window ours = gdk_x11_window_get_xid(gdk_window);
  Window focus = None;
  int revert = 0;
  gdk_x11_display_error_trap_push(display);
  XGetInputFocus(xdisplay, &focus, &revert);
  bool inside = false;
  for (Window at = focus; at != None && at != PointerRoot;) {
    if (at == ours) {
      inside = true;
      break;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(xdisplay, at, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    if (parent == root) break;
    at = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return inside;
}

}  // namespace

Result<GRef<GdkPixbuf>> window_icon_pixbuf(const Image& image) {
  auto rgba = image.rgba();
  std::size_t expected = static_cast<std::size_t>(image.width()) * image.height() * 4;
  if (image.width() == 0 || image.height() == 0 || rgba.size() != expected)
    return make_error("the window icon is not a valid RGBA image (" + std::to_string(image.width()) + "x" +
                      std::to_string(image.height()) + ", " + std::to_string(rgba.size()) + " bytes)");
  // The pixbuf keeps its own copy: the image may refer to memory it does not own.
  GBytesRef bytes(g_bytes_new(rgba.data(), rgba.size()));
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
                                static_cast<int>(image.height()), static_cast<int>(image.width()) * 4);
  if (pixbuf == nullptr) return make_error("the window icon could not be converted");
  return adopt_ref(pixbuf);
}

Result<std::unique_ptr<NativeWindow>> NativeWindow::create(const WindowSpec& definition, GtkWidget* content,
                                                           EventSink sink) {
  GRef<GdkPixbuf> icon;
  if (definition.icon) {
    auto converted = window_icon_pixbuf(*definition.icon);
    if (!converted) return converted.error();
    icon = std::move(converted).value();
  }

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, definition.title.c_str());
  gtk_window_set_default_size(window, logical_pixels(definition.inner_width), logical_pixels(definition.inner_height));
  apply_size_limits(window, definition);
  gtk_window_set_resizable(window, definition.resizable);
  gtk_window_set_decorated(window, definition.decorations);
  // Not centred: the window manager chooses the place.
  gtk_window_set_position(window, definition.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_focus_on_map(window, definition.focused);
  if (icon) gtk_window_set_icon(window, icon.get());
  if (content != nullptr) {
    gtk_container_add(GTK_CONTAINER(window), content);
    gtk_widget_show(content);
  }

  std::unique_ptr<NativeWindow> native(new NativeWindow(window, std::move(sink)));
  if (definition.visible) {
    if (definition.focused)
      gtk_window_present(window);
    else
      gtk_widget_show(GTK_WIDGET(window));
  }
  return native;
}

NativeWindow::NativeWindow(GtkWindow* window, EventSink sink) : window_(window), sink_(std::move(sink)) {
  scale_ = scale();
  connect_signals();
}

NativeWindow::~NativeWindow() {
  delete_signal_.disconnect();
  state_signal_.disconnect();
  configure_signal_.disconnect();
  scale_signal_.disconnect();
  active_signal_.disconnect();
  destroy_signal_.disconnect();
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

void NativeWindow::connect_signals() {
  delete_signal_ = connect_signal(window_, "delete-event", &NativeWindow::on_delete, this);
  state_signal_ = connect_signal(window_, "window-state-event", &NativeWindow::on_state, this);
  configure_signal_ = connect_signal(window_, "configure-event", &NativeWindow::on_configure, this);
  scale_signal_ = connect_signal(window_, "notify::scale-factor", &NativeWindow::on_scale_factor, this);
  active_signal_ = connect_signal(window_, "notify::is-active", &NativeWindow::on_active, this);
  destroy_signal_ = connect_signal(window_, "destroy", &NativeWindow::on_destroy, this);
}

void NativeWindow::emit(WindowEventKind kind, WindowEventPayload payload) {
  WindowEvent event{kind, std::move(payload)};
  if (sink_) sink_(event);
}

int NativeWindow::scale() const { return window_ == nullptr ? 1 : gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer raw) {
  auto* self = static_cast<NativeWindow*>(raw);
  WindowEvent event{WindowEventKind::CloseRequested};
  if (self->sink_) self->sink_(event);
  // TRUE stops GTK from destroying the window.
  return event.vetoed ? TRUE : FALSE;
}

gboolean NativeWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer raw) {
  auto* self = static_cast<NativeWindow*>(raw);
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0) {
    self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    self->emit(self->minimized_ ? WindowEventKind::Minimized : WindowEventKind::Restored);
  }
  return FALSE;
}

void NativeWindow::on_active(GObject*, GParamSpec*, gpointer raw) {
  // From the X focus itself: the "focused" window state is only kept by
  // window managers that publish it, and most do not.
  auto* self = static_cast<NativeWindow*>(raw);
  const bool active = gtk_window_is_active(self->window_) != FALSE;
  if (active == self->active_) return;
  self->active_ = active;
  self->emit(active ? WindowEventKind::Focused : WindowEventKind::Unfocused);
}

gboolean NativeWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer raw) {
  auto* self = static_cast<NativeWindow*>(raw);
  const int scale = self->scale();
  // GTK counts in logical pixels; pages are told device pixels.
  const PhysicalSize size{static_cast<std::uint32_t>(std::max(0, event->width * scale)),
                          static_cast<std::uint32_t>(std::max(0, event->height * scale))};
  // The frame's corner, as the window manager places it, not the client area's.
  int x = 0, y = 0;
  gtk_window_get_position(self->window_, &x, &y);
  const PhysicalPosition position{x * scale, y * scale};
  if (self->size_ != size) {
    self->size_ = size;
    self->emit(WindowEventKind::Resized, size);
  }
  if (self->position_ != position) {
    self->position_ = position;
    self->emit(WindowEventKind::Moved, position);
  }
  return FALSE;
}

void NativeWindow::on_scale_factor(GObject*, GParamSpec*, gpointer raw) {
  auto* self = static_cast<NativeWindow*>(raw);
  const int scale = self->scale();
  if (scale == self->scale_) return;
  self->scale_ = scale;
  GtkWidget* widget = GTK_WIDGET(self->window_);
  const PhysicalSize size{static_cast<std::uint32_t>(gtk_widget_get_allocated_width(widget) * scale),
                          static_cast<std::uint32_t>(gtk_widget_get_allocated_height(widget) * scale)};
  self->emit(WindowEventKind::ScaleFactorChanged, ScaleFactorChange{static_cast<double>(scale), size});
}

void NativeWindow::on_destroy(GtkWidget*, gpointer raw) {
  auto* self = static_cast<NativeWindow*>(raw);
  self->window_ = nullptr;
  self->emit(WindowEventKind::Destroyed);
}

void NativeWindow::show() {
  if (window_ == nullptr) return;
  gtk_widget_show(GTK_WIDGET(window_));
}

void NativeWindow::hide() {
  if (window_ == nullptr) return;
  gtk_widget_hide(GTK_WIDGET(window_));
}

void NativeWindow::set_startup_id(const std::string& startup_id) {
  if (window_ == nullptr) return;
  gtk_window_set_startup_id(window_, startup_id.c_str());
}

void NativeWindow::unminimize() {
  if (window_ == nullptr || !minimized_) return;
  gtk_window_deiconify(window_);
  // The window manager confirms later; until then the window counts as
  // restored, so a focus request right after this one is not skipped.
  minimized_ = false;
}

void NativeWindow::focus() {
  if (window_ == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window_)) || minimized_) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // Keys typed next go to the page, not to a window-level widget.
  if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(window_));
      content != nullptr && gtk_window_get_focus(window_) == nullptr)
    gtk_widget_grab_focus(content);
  if (gdk_window == nullptr || (is_foreground(window_, gdk_window) && holds_input_focus(gdk_window))) return;
  // The server's own time: the window manager honours the request as
  // current instead of treating it as an old focus steal.
  gtk_window_present_with_time(window_, gdk_x11_get_server_time(gdk_window));
}

}  // namespace mirvel::platform::gtk
