// One top-level window built from a WindowSpec. It reports close requests
// (with the veto), minimizing, restoring, focus changes, size and position
// changes and its destruction, and carries out the window requests show,
// hide, unminimize and focus. The page view lives in its client area.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/backend.h"
#include "platform/win32/win32_owners.h"
#include "util/result.h"

namespace mirvel::platform::win32 {

class NativeWindow {
 public:
  // Called on the loop thread for every event of this window.
  using EventSink = std::function<void(WindowEvent& event)>;
  // Called with the client area whenever it changes, for the content.
  using LayoutSink = std::function<void(const RECT& client)>;

  // Created hidden; call present() once the content is in place.
  static Result<std::unique_ptr<NativeWindow>> create(const WindowSpec& definition, EventSink sink);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  void set_layout_sink(LayoutSink sink);
  // Called when the window gets the keyboard focus, to hand it to the content.
  void set_focus_sink(std::function<void()> sink) { focus_sink_ = std::move(sink); }
  // Called when the window has moved on the screen, or changed its scale.
  void set_move_sink(std::function<void()> sink) { move_sink_ = std::move(sink); }
  // Called with whether the content can be seen, each time that changes:
  // false while the window is hidden or minimized.
  void set_visibility_sink(std::function<void(bool)> sink) { visibility_sink_ = std::move(sink); }
  // Shows the window as its definition asks (visible, focused or not).
  void present();

  void show();
  void hide();
  void unminimize();
  // Brings the window to the foreground, but only when it is visible, not
  // minimized and not already the foreground window.
  void focus();

  HWND handle() const { return window_; }
  bool destroyed() const { return window_ == nullptr; }
  RECT client_area() const;

 private:
  NativeWindow(const WindowSpec& definition, EventSink sink);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void emit(WindowEventKind kind, WindowEventPayload payload = {});
  PhysicalSize client_size() const;
  void apply_size_limits(MINMAXINFO& info) const;
  void report_visibility(bool visible);

  HWND window_ = nullptr;
  EventSink sink_;
  LayoutSink layout_;
  std::function<void()> focus_sink_;
  std::function<void()> move_sink_;
  std::function<void(bool)> visibility_sink_;
  std::optional<bool> reported_visibility_;
  IconHandle icon_;
  std::optional<double> min_width_, min_height_, max_width_, max_height_;
  bool visible_at_start_ = true;
  bool focused_at_start_ = true;
  bool minimized_ = false;
  // The last values reported: events go out only when one changes.
  std::optional<PhysicalSize> reported_size_;
  std::optional<PhysicalPosition> reported_position_;
  std::optional<bool> reported_focus_;
  std::optional<Theme> reported_theme_;
  UINT reported_dpi_ = 0;
};

}  // namespace mirvel::platform::win32
