// System-wide shortcuts through the desktop portal's GlobalShortcuts
// interface, for Wayland desktops, where an X key grab only sees keys typed
// into XWayland windows. The desktop binds the shortcuts for the application
// (it may ask the user first, and the user may choose other keys); it then
// reports Activated and Deactivated for our shortcut ids, whatever keys the
// user chose. One session holds every registered shortcut: a session binds
// only once, so a change of the set starts a new one.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/gtk/glib_owners.h"
#include "platform/gtk/portal_request.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

class PortalHotKeys {
 public:
  // One press per activation, one release per deactivation; on the thread
  // that connected.
  using Deliver = std::function<void(std::uint32_t hotkey_id, KeyState state)>;
  // The desktop refused the shortcuts, or ended their session. Called once;
  // the facility then binds nothing more, and keys() tells what was asked for.
  using Refused = std::function<void(const std::string& reason)>;

  static constexpr std::chrono::milliseconds kDefaultAnswerWait = std::chrono::seconds(10);

  // Tells the portal who we are and asks, synchronously and with a bounded
  // wait, whether it offers global shortcuts. An error when it does not (no
  // portal, one without the interface, no answer in time). A session or
  // binding request the desktop has taken but not answered within
  // answer_wait counts as refused.
  static Result<std::unique_ptr<PortalHotKeys>> connect(const HotKeyOwner& owner, Deliver deliver, Refused refused,
                                                        std::chrono::milliseconds answer_wait = kDefaultAnswerWait);
  // Ends the session: the desktop lets go of the shortcuts.
  ~PortalHotKeys();
  PortalHotKeys(const PortalHotKeys&) = delete;
  PortalHotKeys& operator=(const PortalHotKeys&) = delete;

  // Both answer at once. The desktop hears of the change a turn later, so
  // registrations made together reach it as one set.
  HotKeyResult register_key(const HotKey& key);
  HotKeyResult unregister_key(const HotKey& key);
  std::vector<HotKey> keys() const;

  // Bus callbacks (public for the C trampolines in the .cpp file).
  void shortcut_signal(const char* member, GVariant* parameters);
  void session_closed(const char* session_path);

 private:
  struct Entry {
    HotKey key;
    std::string shortcut_id;
    std::string trigger;
    bool down = false;
  };
  PortalHotKeys(GRef<GDBusConnection> bus, std::string product_name, Deliver deliver, Refused refused,
                std::chrono::milliseconds answer_wait);
  void schedule_rebind();
  static gboolean rebind_now(gpointer self);
  static gboolean answer_overdue(gpointer self);
  void await_answer();
  void stop_awaiting_answer();
  void start_session();
  void session_created(Result<GVariantRef> results);
  void bind_answered(Result<GVariantRef> results);
  void end_session();
  void refuse(const std::string& reason);

  GRef<GDBusConnection> bus_;
  std::string product_name_;
  Deliver deliver_;
  Refused on_refused_;
  bool refused_ = false;
  std::vector<Entry> entries_;
  std::string session_path_;
  std::unique_ptr<PortalRequest> request_;
  guint shortcut_signals_ = 0;
  guint session_signals_ = 0;
  guint rebind_source_ = 0;
  std::chrono::milliseconds answer_wait_;
  guint answer_timer_ = 0;
};

}  // namespace mirvel::platform::gtk
