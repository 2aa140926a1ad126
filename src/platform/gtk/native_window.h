// One top-level GTK window built from a WindowSpec, holding the content
// widget it is given. It reports close requests (with the veto), minimizing,
// restoring, focus changes, its size, place and scale factor when they change,
// and its destruction, and carries out the window requests show, hide,
// unminimize and focus.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/gtk/glib_owners.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

class NativeWindow {
 public:
  // Called on the loop thread for every event of this window.
  using EventSink = std::function<void(WindowEvent& event)>;

  static Result<std::unique_ptr<NativeWindow>> create(const WindowSpec& definition, GtkWidget* content, EventSink sink);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  void show();
  void hide();
  void unminimize();
  // The startup id (or activation token) of the start that asked for the
  // window, so the desktop ends that start's feedback and lets it come first.
  void set_startup_id(const std::string& startup_id);
  // Brings the window to the front with the X server's current time, with
  // the keyboard focus on its content, but only when it is visible, not
  // minimized and not already active with the input focus.
  void focus();

  GtkWindow* gtk_window() const { return window_; }
  bool destroyed() const { return window_ == nullptr; }

 private:
  NativeWindow(GtkWindow* window, EventSink sink);
  void connect_signals();
  void emit(WindowEventKind kind, WindowEventPayload payload = {});
  int scale() const;

  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static void on_scale_factor(GObject* window, GParamSpec* property, gpointer self);
  static void on_active(GObject* window, GParamSpec* property, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  GtkWindow* window_;
  EventSink sink_;
  bool minimized_ = false;
  // What was last reported, so that repeated configure events stay quiet.
  std::optional<PhysicalSize> size_;
  std::optional<PhysicalPosition> position_;
  int scale_ = 1;
  bool active_ = false;
  SignalConnection delete_signal_, state_signal_, configure_signal_, scale_signal_, active_signal_, destroy_signal_;
};

// The window icon from raw RGBA pixels; refuses a malformed image.
Result<GRef<GdkPixbuf>> window_icon_pixbuf(const Image& image);

}  // namespace mirvel::platform::gtk
