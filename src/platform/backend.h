// The one interface between the client and an operating system. Everything
// above src/platform/ talks to the desktop only through this header; each
// folder below it (gtk/, headless/, later win32/) implements it once.
//
// Threads: run() is called on the main thread and becomes the event loop.
// Every callback is delivered on that thread, one at a time. post() and
// EndpointResponder may be used from any thread; everything else is called
// on the event-loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/image.h"
#include "util/result.h"

namespace mirvel::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// ---- windows and their web views --------------------------------------

struct WindowSpec {
  std::string label;
  std::string title;
  std::string start_url;       // loaded unchanged
  double inner_width = 800.0;  // logical pixels
  double inner_height = 600.0;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool visible = true;
  bool focused = true;
  bool centered = false;
  bool decorations = true;
  std::optional<Image> icon;
  // Names the per-user profile and cache folders of the web view.
  std::string profile_name;
  // Page scripts run at the start of every top-level document, in order.
  std::vector<std::string> document_start_scripts;
  // Host names that stand for the client itself (see local_host_named() in
  // platform/page_rules.h): the page's requests for them must never reach
  // the network, since any program may listen where the engine sends them.
  std::vector<std::string> local_host_names;
};

enum class WindowEventKind {
  CloseRequested,
  Minimized,
  Restored,
  Focused,
  Unfocused,
  Resized,
  Moved,
  Destroyed,
  ScaleFactorChanged,
  ThemeChanged,
  FileDragEntered,
  FileDragOver,
  FileDropped,
  FileDragLeft,
  WebviewCreated,
};

// The kind's name, for logs and test transcripts.
constexpr const char* window_event_kind_name(WindowEventKind kind) {
  switch (kind) {
    case WindowEventKind::CloseRequested:
      return "CloseRequested";
    case WindowEventKind::Minimized:
      return "Minimized";
    case WindowEventKind::Restored:
      return "Restored";
    case WindowEventKind::Focused:
      return "Focused";
    case WindowEventKind::Unfocused:
      return "Unfocused";
    case WindowEventKind::Resized:
      return "Resized";
    case WindowEventKind::Moved:
      return "Moved";
    case WindowEventKind::Destroyed:
      return "Destroyed";
    case WindowEventKind::ScaleFactorChanged:
      return "ScaleFactorChanged";
    case WindowEventKind::ThemeChanged:
      return "ThemeChanged";
    case WindowEventKind::FileDragEntered:
      return "FileDragEntered";
    case WindowEventKind::FileDragOver:
      return "FileDragOver";
    case WindowEventKind::FileDropped:
      return "FileDropped";
    case WindowEventKind::FileDragLeft:
      return "FileDragLeft";
    case WindowEventKind::WebviewCreated:
      return "WebviewCreated";
  }
  return "?";
}

// Sizes and positions in events are physical (device) pixels.
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct ScaleFactorChange {
  double scale_factor = 1.0;
  PhysicalSize inner_size;  // the client area at the new scale
  bool operator==(const ScaleFactorChange&) const = default;
};

enum class Theme { Light, Dark };

struct FileDrag {
  std::vector<std::string> paths;  // local file paths; empty for FileDragOver
  PhysicalPosition position;       // the pointer, relative to the web view's top-left corner
  bool operator==(const FileDrag&) const = default;
};

struct WebviewCreation {
  std::string webview_label;
  bool operator==(const WebviewCreation&) const = default;
};

// Which payload each kind carries:
//   Resized             PhysicalSize       the client area's new size
//   Moved               PhysicalPosition   the window's outer top-left on the screen
//   ScaleFactorChanged  ScaleFactorChange
//   ThemeChanged        Theme
//   FileDragEntered     FileDrag           paths and position
//   FileDragOver        FileDrag           position only
//   FileDropped         FileDrag           paths and position
//   WebviewCreated      WebviewCreation
//   every other kind    std::monostate (FileDragLeft too)
// Resized, Moved, ScaleFactorChanged, ThemeChanged and Focused/Unfocused are
// reported when the value changes; ThemeChanged goes to every window;
// WebviewCreated comes after create_window() has returned. A drag that holds
// no local file is not reported at all.
using WindowEventPayload =
    std::variant<std::monostate, PhysicalSize, PhysicalPosition, ScaleFactorChange, Theme, FileDrag, WebviewCreation>;

struct WindowEvent {
  WindowEventKind kind;
  WindowEventPayload payload{};
  // Only meaningful for CloseRequested: a handler that vetoes keeps the window.
  void veto() { vetoed = true; }
  bool vetoed = false;
};

// ---- the page's custom-scheme endpoint -----------------------------------

struct EndpointRequest {
  std::string method;
  std::string path;  // as sent, still percent-encoded, starting with "/"
  HeaderList headers;
  std::vector<std::uint8_t> body;
  std::string webview_label;  // the web view that sent it
};

struct EndpointResponse {
  int status = 200;
  HeaderList headers;
  std::vector<std::uint8_t> body;
};

// Call exactly once, from any thread.
using EndpointResponder = std::function<void(EndpointResponse)>;

// ---- tray ----------------------------------------------------------------

struct TrayMenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TraySpec {
  std::string id;  // empty: the backend assigns "<process id>-<running number>"
  Image icon;
  std::string tooltip;
  std::vector<TrayMenuItemSpec> menu;
  bool menu_on_left_click = true;
};

// ---- system-wide hot keys ------------------------------------------------

// Modifier bits as the shortcut model defines them.
inline constexpr std::uint32_t kModAlt = 0x1;
inline constexpr std::uint32_t kModControl = 0x8;
inline constexpr std::uint32_t kModShift = 0x200;
inline constexpr std::uint32_t kModSuper = 0x2000;

struct HotKey {
  std::uint32_t id = 0;
  std::uint32_t modifiers = 0;
  std::string key_code;  // W3C UI Events code value, e.g. "KeyR", "Digit1", "F5"
};

// The program that holds the shortcuts, for desktops that grant them per
// application and ask (or show the user) which one it is.
struct HotKeyOwner {
  std::string app_identifier;  // reverse-domain; also names the desktop entry
  std::string product_name;    // shown to the user
};

enum class HotKeyStatus { Ok, AlreadyRegistered, Failed };
struct HotKeyResult {
  HotKeyStatus status = HotKeyStatus::Ok;
  std::string system_error;  // set when Failed
};

enum class KeyState { Pressed, Released };

// ---- desktop notifications -----------------------------------------------

// Arguments of the freedesktop org.freedesktop.Notifications.Notify call.
struct FreedesktopNotify {
  using HintValue = std::variant<std::string, bool, std::uint8_t, std::int32_t>;
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::vector<std::pair<std::string, HintValue>> hints;
  std::int32_t expire_timeout = -1;
  bool operator==(const FreedesktopNotify&) const = default;
};

// A Windows toast document and the application identity it is shown under.
struct ToastXml {
  std::string app_identity;
  std::string xml;
  bool operator==(const ToastXml&) const = default;
};

using NotificationPayload = std::variant<FreedesktopNotify, ToastXml>;

// ---- one instance per user session ------------------------------------------

// What a later start asks of the running instance. The link is the later
// start's argument as it was given: the running instance checks it again as
// outside input, since anything in the session may send one.
struct InstanceRequest {
  std::optional<std::string> link;
  // Started in the background (at sign-in): nothing is brought forward.
  bool background = false;
  bool operator==(const InstanceRequest&) const = default;
};

enum class InstanceRole {
  Primary,     // this process is the one instance; later starts reach it through BackendCallbacks::activation
  HandedOver,  // a running instance took the request; this process ends with 0
  Unreachable  // another instance holds the session but could not be told; `error` says why
};

struct InstanceClaim {
  InstanceRole role = InstanceRole::Primary;
  std::string error;
};

// ---- the loop's callbacks --------------------------------------------------

struct BackendCallbacks {
  // The loop runs and windows may be created.
  std::function<void()> ready;
  std::function<void(const std::string& window_label, WindowEvent& event)> window_event;
  std::function<void(const std::string& item_id)> menu_selection;
  std::function<void(std::uint32_t hotkey_id, KeyState state)> hotkey;
  std::function<void(EndpointRequest request, EndpointResponder respond)> endpoint_request;
  // Text posted through window.ipc.postMessage with the posting document's URL.
  std::function<void(const std::string& webview_label, std::string text, std::string document_url)> posted_message;
  // The web view's document is gone (web process died, navigation): drop its state.
  std::function<void(const std::string& webview_label)> document_lost;
  // A later start handed over (see claim_instance), or the user clicked one of
  // the client's notifications (an empty request): bring the main window
  // forward. An error refuses the request (a link that names no address of
  // the service), with the reason; nothing was done then.
  std::function<Result<void>(const InstanceRequest& request)> activation;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Event loop. run() returns the exit code given to quit().
  virtual int run(BackendCallbacks callbacks) = 0;
  // Thread-safe; false when the loop no longer takes work.
  virtual bool post(std::function<void()> task) = 0;
  virtual bool on_loop_thread() const = 0;
  // Ends the loop after the current callback; run() returns code.
  virtual void quit(int code) = 0;

  virtual bool fill_random(std::span<std::uint8_t> out) = 0;

  virtual Result<void> create_window(const WindowSpec& definition) = 0;
  virtual Result<void> show_window(const std::string& label) = 0;
  virtual Result<void> hide_window(const std::string& label) = 0;
  virtual Result<void> unminimize_window(const std::string& label) = 0;
  virtual Result<void> focus_window(const std::string& label) = 0;
  virtual Result<void> evaluate_script(const std::string& webview_label, const std::string& script) = 0;
  // Loads an address in the web view's main frame, as a new navigation.
  virtual Result<void> navigate(const std::string& webview_label, const std::string& url) = 0;

  virtual Result<void> create_tray(const TraySpec& definition) = 0;
  // Clean-up at exit: take every tray icon off the desktop.
  virtual void remove_trays() = 0;

  // Sets up the system-wide shortcut facility (while the app is built).
  virtual Result<void> init_hotkeys(const HotKeyOwner& owner) = 0;
  virtual HotKeyResult register_hotkey(const HotKey& key) = 0;
  virtual HotKeyResult unregister_hotkey(const HotKey& key) = 0;

  // Shown asynchronously; failures are discarded.
  virtual void show_notification(NotificationPayload payload) = 0;

  // Called before run(), before anything is shown. Makes this process the
  // session's one instance of the application, or hands `request` to the
  // instance that already is.
  virtual InstanceClaim claim_instance(const std::string& app_identifier, const InstanceRequest& request) = 0;

  // A message that ends the start (a fatal failure, a refused link), already
  // written to standard error. Where that stream reaches nobody (a program
  // started from the desktop or by a browser's link), the backend shows it in
  // a dialog as well and returns once it is dismissed.
  virtual void show_startup_error(const std::string& message) = 0;
};

// The backend this build was configured with.
std::unique_ptr<Backend> create_backend();

// Windows builds only: the arguments of a wide-character entry point (argv[0]
// left out) as UTF-8; a lone surrogate becomes U+FFFD.
std::vector<std::string> arguments_from_wide(int argc, const wchar_t* const* argv);

// The directory of the running executable; empty when it cannot be found.
std::string current_executable_dir();

// Hands the heap's free pages back to the system. The allocator keeps what a
// large request freed for later use; after one that is rare, call this so the
// process does not stay that large.
void release_free_memory();

// Runs fn on a new thread with the given stack size and name and waits for it.
// Fails (with the system's error text) when the thread cannot be started.
Result<void> run_on_dedicated_thread(const char* name, std::size_t stack_bytes, const std::function<void()>& fn);

}  // namespace mirvel::platform
